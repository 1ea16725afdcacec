# Every fuzz harness, by its source file's name: built by fuzz/CMakeLists.txt
# (TIMETABLE_FUZZ), run for a short while by the tests.
set(FUZZ_ENGINE_HARNESSES open_and_read page_damage write_damaged page_decoders)
set(FUZZ_TEXT_HARNESSES sql_statements csv_import connection_string settings_file)
