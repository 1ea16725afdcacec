/*
 * Splits a table scan among threads and puts their text back in scan order. Each thread opens the
 * file, checks that it sees the caller's table, and gathers the rows of one stretch into a block,
 * which it queues on its share. The calling thread goes through the stretch numbers and takes each
 * block from the share that owns it. One mutex and one condition variable serve all queues and
 * flags. begin must succeed before writeAll runs, and the destructor cancels and joins the threads
 * on every way out.
 */
#include "shared_scan.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "output.h"

namespace mdbtool {

namespace {

// With four shares at most eight blocks wait, besides the one each share is filling and the one
// being written.
constexpr size_t kAhead = 2;  // stretches a share may have waiting for the writer
constexpr uint64_t kRowsPerShare = 25000;  // fewer, and opening a handle costs more than it saves

struct Block {
    size_t stretch = 0;
    std::string text;
    uint64_t rows = 0;
};

// Shared by one walking thread and the writer, and touched only under m_. done is set on success,
// failure and cancellation alike, so that no wait for a share lasts forever.
struct Share {
    std::deque<Block> ready;           // in stretch order
    std::vector<std::string> spare;    // written texts, for their storage
    bool began = false, done = false;  // began: reading inside its own steady scope
    std::exception_ptr error;
};

// Thrown by hand to unwind a walking thread through its steady scope; walk catches it and records
// no error.
struct Cancelled {};

class Shares {
public:
    // Each thread gets its own copy of makeRowText but shares scan by reference, so scan must
    // outlive this object. The columns and row count are copied here, so the threads never touch
    // the caller's handle t.
    Shares(const SharedScan& scan, const jet::Table& t, const std::function<RowText(const jet::Table&)>& makeRowText)
        : scan_(scan), columns_(t.columns()), rows_(t.storedRowCount()), shares_(scan.parts) {
        for (size_t k = 0; k < scan.parts; ++k) threads_.emplace_back([this, k, makeRowText] { walk(k, makeRowText); });
    }
    ~Shares() {
        {
            // Set under the lock, or a share that has just tested the flag and is about to sleep
            // would miss the wake-up and join would hang.
            std::lock_guard lock(m_);
            cancelled_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    // True once every share reads in the caller's state; false when one failed first.
    bool begin() {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] {
            return std::all_of(shares_.begin(), shares_.end(), [](const Share& s) { return s.began || s.done; });
        });
        // A small share may already be done here, which is fine if it began. One that failed after
        // beginning also passes, and writeAll throws its error.
        return std::all_of(shares_.begin(), shares_.end(), [](const Share& s) { return s.began; });
    }

    uint64_t writeAll(Output& out, const std::function<void(uint64_t)>& progress) {
        uint64_t rows = 0;
        std::unique_lock lock(m_);
        for (size_t stretch = 0;; ++stretch) {
            // Stretches are dealt out in turn: with three shares, stretch 7 belongs to share 1.
            Share& s = shares_[stretch % shares_.size()];
            changed_.wait(lock, [&] { return !s.ready.empty() || s.done; });
            if (s.ready.empty()) {  // the share is through: nothing of this stretch is left
                // Looked at only when the queue is empty, so blocks handed over before the failure
                // are still written.
                if (s.error) std::rethrow_exception(s.error);
                if (std::all_of(shares_.begin(), shares_.end(), [](const Share& x) { return x.done && x.ready.empty(); }))
                    return rows;
                continue;
            }
            // The block stays queued until the count reaches it: with two shares, a front block of
            // stretch 6 waits while 4 is passed over and 5 comes from the other share.
            if (s.ready.front().stretch != stretch) continue;  // a stretch with no rows
            Block b = std::move(s.ready.front());
            s.ready.pop_front();
            changed_.notify_all();
            // Output may be slow, so the shares go on filling and queueing blocks meanwhile.
            lock.unlock();
            out.putBlock(b.text);
            rows += b.rows;
            progress(rows);
            b.text.clear();
            lock.lock();
            s.spare.push_back(std::move(b.text));
        }
    }

private:
    void walk(size_t k, const std::function<RowText(const jet::Table&)>& makeRowText) {
        Share& share = shares_[k];
        try {
            jet::Database db = jet::Database::open(scan_.path, scan_.options);
            // The path may lead to a different file by now, so the identity is compared, not the
            // name.
            if (db.fileId() != scan_.file)
                throw jet::Error(jet::ErrorCode::Locked, scan_.path + ": another file took its place while it was being read");
            db.readConsistently([&] {
                jet::Table t = db.table(scan_.table);
                // The caller's steady scope keeps every other process from saving.
                if (t.columns() != columns_ || t.storedRowCount() != rows_)
                    throw jet::Error(jet::ErrorCode::Locked, scan_.path + ": the table changed while it was being read");
                RowText rowText = makeRowText(t);
                jet::Cursor cur = t.scan(jet::TextCells::Utf8, {k, scan_.parts});
                {
                    // Set only after every check and the start of the scan, so that an earlier
                    // failure makes begin return false while nothing is written.
                    std::lock_guard lock(m_);
                    share.began = true;
                }
                changed_.notify_all();
                Block b;
                // Tells a block in use from the initial one, whose stretch 0 looks like a real
                // number; a share without rows hands over nothing.
                bool open = false;
                while (cur.next()) {
                    if (!open || cur.stretch() != b.stretch) {
                        if (open) hand(share, b);
                        b.stretch = cur.stretch();
                        open = true;
                    }
                    rowText(cur, b.text);
                    ++b.rows;
                }
                if (open) hand(share, b);
            });
        } catch (const Cancelled&) {
        } catch (...) {
            std::lock_guard lock(m_);
            // Stored before done is set, because the writer reads error as soon as it sees done
            // with an empty queue.
            share.error = std::current_exception();
        }
        {
            std::lock_guard lock(m_);
            share.done = true;
        }
        changed_.notify_all();
    }

    // Passes b to the writer, and b starts again on a spare text.
    void hand(Share& share, Block& b) {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return share.ready.size() < kAhead || cancelled_; });
        if (cancelled_) throw Cancelled{};
        Block next;
        if (!share.spare.empty()) {
            next.text = std::move(share.spare.back());
            share.spare.pop_back();
        }
        // The exchange also resets b's row count to 0, so each block counts only its own rows.
        share.ready.push_back(std::exchange(b, std::move(next)));
        lock.unlock();
        changed_.notify_all();
    }

    const SharedScan& scan_;
    const std::vector<jet::Column> columns_;
    const uint32_t rows_;
    std::mutex m_;
    std::condition_variable changed_;
    bool cancelled_ = false;
    // Never resized after construction, so references to a share stay valid without the lock.
    std::vector<Share> shares_;
    std::vector<std::thread> threads_;  // last: they start once the rest is made
};

}  // namespace

bool writeInShares(const SharedScan& scan, const jet::Table& t, const std::function<RowText(const jet::Table&)>& makeRowText,
                   Output& out, const std::function<void(uint64_t)>& progress) {
    Shares shares(scan, t, makeRowText);
    if (!shares.begin()) return false;
    shares.writeAll(out, progress);
    return true;
}

size_t sharesFor(uint64_t rows) {
    // The cores this process may run on, which a container or taskset may narrow.
    cpu_set_t set;
    const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    const size_t cores = size_t(std::max(1, allowed));
    // 60000 rows give 2 shares, 10000 give 0 raised to 1, and a million give 40 cut to 4, each
    // limited by the cores. cores is at least 1, as clamp needs its upper bound not below its
    // lower.
    return std::clamp<size_t>(std::min<uint64_t>(rows / kRowsPerShare, 4), 1, cores);
}

}  // namespace mdbtool
