// A table's rows turned into text on several threads at once, written out in
// the order of a plain scan. Each thread has a handle of its own on the file
// and walks its share of the scan's stretches (jet::ScanShare); the caller's
// handle holds the file steady meanwhile, so that all of them read one state.
// A share may run ahead of the writer by a few stretches only: memory stays
// bounded whatever the table's size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "jet/database.h"

namespace mdbtool {

class Output;

struct SharedScan {
    std::string path;            // the file, opened again by each share
    jet::OpenOptions options;    // as the caller's handle was opened
    jet::FileId file;            // the caller's handle's: a share on another file fails
    std::u16string table;
    size_t parts = 2;
};

// Appends the text of the cursor's current row; one a thread, made there
// for that thread's handle on the table.
using RowText = std::function<void(const jet::Cursor&, std::string&)>;

// Writes every row's text to out in scan order and returns true; call inside
// the caller's Database::readConsistently, with t its handle on the table.
// Returns false, having written nothing, when a share
// could not begin (its handle failed to open or to read): the caller then
// scans by itself. An error met later is thrown once the rows before it are
// out, as a plain scan would. progress(rows) is called as rows go out.
bool writeInShares(const SharedScan& scan, const jet::Table& t, const std::function<RowText(const jet::Table&)>& makeRowText,
                   Output& out, const std::function<void(uint64_t)>& progress);

// How many shares an export of a table of that many rows is worth: 1 (a
// plain scan) when it is small or the machine has one core.
size_t sharesFor(uint64_t rows);

}  // namespace mdbtool
