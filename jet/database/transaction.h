// A public write as one pager transaction. The write side works on a
// PageSpace; here that is the open file's pages inside the pager's
// transaction, which keeps what is written until it commits, so a write that
// fails half-way (a duplicate key, a value out of range, a full disk) leaves
// the file as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>

#include "database/database_impl.h"
#include "format/page_space.h"

namespace jet {

// The write side's view of the open file: the pager's pages, inside the
// pager's transaction.
class PagerSpace final : public PageSpace {
public:
    explicit PagerSpace(DatabaseImpl& db) : db_(db) {}

    const Format& format() const override { return db_.format(); }
    uint32_t pageSize() const override { return db_.pager().pageSize(); }
    uint32_t pageCount() const override { return db_.pager().pageCount(); }
    PageBytes readPage(uint32_t n) override;
    void writePage(uint32_t n, std::span<const uint8_t> bytes) override;
    void patchPage(uint32_t n, size_t offset, std::span<const uint8_t> bytes) override;
    uint32_t appendPage() override;
    // Definitions changed by this write are read again next time.
    void forgetChanged();

private:
    DatabaseImpl& db_;
    std::set<uint32_t> definitions_;
};

// ReadOnly for a file opened read-only or a Jet 3 file (we write Jet 4 only).
void checkWritable(const DatabaseImpl& db);

// Runs change over the open file's pages as one transaction (inside
// Database::transaction it joins the open one): committed when change
// returns, rolled back when it throws.
void withWrite(DatabaseImpl& db, const std::function<void(PagerSpace&)>& change);

}  // namespace jet
