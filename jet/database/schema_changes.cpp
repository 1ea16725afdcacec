// The door's writes beyond rows: a new database file, tables created and
// dropped, stored queries.
#include <filesystem>

#include "database/relationship_rules.h"
#include "database/transaction.h"
#include "format/page_space.h"
#include "os/file_posix.h"
#include "schema/create_database.h"
#include "schema/schema_writer.h"
#include "schema/stored_query.h"

namespace jet {

Database Database::create(const std::string& path) {
    MemoryPages pages;
    buildEmptyDatabase(pages, jetNow());
    std::vector<uint8_t> image = pages.image();
    // Readers must never see a half-written database under the user's name:
    // the image is complete and on disk before the name points at it.
    // A create of this name that died has left its temporary file: tidied
    // here, unless its creator still lives and holds it.
    File::removeAbandonedTemporariesBeside(path);
    if (File::exists(path)) throw Error(ErrorCode::Exists, path + ": the file exists already");
    std::string temporary;
    try {
        File file = File::createTemporaryBeside(path);
        temporary = file.path();
        file.writeAt(0, image);
        file.sync();
        File::moveIntoPlace(temporary, path);
        temporary.clear();
    } catch (...) {
        if (!temporary.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
        }
        throw;
    }
    try {
        File::syncFolderOf(path);
    } catch (...) {
        // A failure reported is no new file: a retry must not meet Exists.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
    OpenOptions options;
    options.mode = OpenMode::SharedReadWrite;
    return open(path, options);
}

void Database::createTable(const TableSpec& layout) {
    withWrite(*impl_, [&](PagerSpace& pages) { jet::createTable(pages, layout, jetNow()); });
    impl_->forgetRelationships();  // the rules may name the new table, or gained its relationships
}

void Database::dropTable(const std::u16string& name) {
    withWrite(*impl_, [&](PagerSpace& pages) {
        enforceDrop(*impl_, name);
        jet::dropTable(pages, name);
    });
    impl_->forgetRelationships();  // the rules no longer find the table
}

void Database::createView(const std::u16string& name, const ViewSpec& query) {
    withWrite(*impl_, [&](PagerSpace& pages) { jet::createView(pages, name, query, jetNow()); });
}

}  // namespace jet
