/*
 * Models in memory what a disk may hold after a power cut, by replaying recorded operations over
 * numbered file contents and a separate map from names to those numbers. advance() takes in one
 * operation and either queues it as pending or, for a sync, folds the pending ones into the
 * durable state. variants() lists the possible outcomes at the current point, and build() turns
 * one into a folder by combining namesOf() with contentOf(). Since a sync overwrites the durable
 * state, a variant must be built before the next advance().
 */
#include "power_cut.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "support/files.h"

namespace powercut {

using jet::fault::Event;
using jet::fault::NameChange;
using jet::fault::Op;

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Prefix: return "prefix";
    case Kind::AllUnsyncedLost: return "all-unsynced-lost";
    case Kind::OneLost: return "one-lost";
    case Kind::Torn: return "torn";
    }
    return "?";
}

Replay::Replay(Files start, std::string folder, std::vector<Event> record)
    : folder_(std::move(folder)), record_(std::move(record)) {
    // What was there before the record began is on disk, names and all.
    for (auto& [name, bytes] : start) {
        inodes_.push_back({std::move(bytes), {}});
        lastNamed_[name] = syncedNames_[name] = inodes_.size() - 1;
    }
}

// Accepts only a direct child of the folder. With folder "/d", "/d/a" gives "a", while "/d/",
// "/dx/a" and "/d/s/a" throw. The length test comes first so that the index of the separator is in
// range.
std::string Replay::nameOf(const std::string& path) const {
    if (path.size() <= folder_.size() + 1 || path.compare(0, folder_.size(), folder_) != 0 ||
        path[folder_.size()] != '/' || path.find('/', folder_.size() + 1) != std::string::npos)
        throw std::runtime_error("the record reaches outside " + folder_ + ": " + path);
    return path.substr(folder_.size() + 1);
}

// Names are not taken out of lastNamed_ by a move or a removal, so a write by the old path still
// finds its file.
size_t Replay::inodeByPath(const std::string& path) const {
    auto it = lastNamed_.find(nameOf(path));
    if (it == lastNamed_.end()) throw std::runtime_error("the record writes a file it never made: " + path);
    return it->second;
}

bool Replay::advance() {
    if (point_ == record_.size()) return false;
    // point_ moves on before the operation is handled, so the Prefix variants built below at
    // point_ count it as landed.
    const size_t at = point_++;
    const Event& e = record_[at];
    switch (e.op) {
    case Op::Write:
    case Op::Truncate: {
        size_t inode = inodeByPath(e.path);
        inodeOf_[at] = inode;
        inodes_[inode].pending.push_back(at);
        break;
    }
    case Op::Sync:
        if (e.path == folder_) {
            // The pending changes must be folded in before they are cleared. Only names become
            // durable here; the files' own pending writes stay at risk.
            syncedNames_ = namesOf({Kind::Prefix, point_});
            pendingNames_.clear();
        } else {
            Inode& inode = inodes_[inodeByPath(e.path)];
            inode.synced = contentOf(inode, {Kind::Prefix, point_});
            inode.pending.clear();
        }
        break;
    case Op::Name:
        switch (e.change) {
        case NameChange::Made:
            // A made name gets a fresh entry even if the name was in use, because the durable
            // folder may still point at the old one. Entries are never erased, so the indices held
            // in the maps stay valid.
            inodes_.push_back({});
            inodeOf_[at] = lastNamed_[nameOf(e.to)] = inodes_.size() - 1;
            break;
        case NameChange::Moved:
            lastNamed_[nameOf(e.to)] = inodeByPath(e.from);
            break;
        case NameChange::Removed:
            nameOf(e.from);  // only checks that it lies in the folder
            break;
        }
        pendingNames_.push_back(at);
        break;
    }
    return true;
}

std::vector<Variant> Replay::variants() const {
    std::vector<Variant> out{{Kind::Prefix, point_}};
    std::vector<size_t> unsynced = pendingNames_;
    // Three pending writes inside one sector and nothing else unsynced give five variants: all
    // landed, all lost, and each of the three lost alone.
    for (const Inode& inode : inodes_) unsynced.insert(unsynced.end(), inode.pending.begin(), inode.pending.end());
    std::sort(unsynced.begin(), unsynced.end());
    if (!unsynced.empty()) out.push_back({Kind::AllUnsyncedLost, point_});
    if (unsynced.size() > 1)  // with one, losing it alone is losing them all
        for (size_t at : unsynced) out.push_back({Kind::OneLost, point_, at});
    if (point_ > 0 && record_[point_ - 1].op == Op::Write) {
        const Event& last = record_[point_ - 1];
        const uint64_t end = last.offset + last.bytes.size();
        // Cuts lie strictly inside the write, since a cut at either end would equal losing it or
        // landing it whole. A write of 1000 bytes at 700 ends at 1700 and is cut at 1024 and 1536.
        for (uint64_t cut = (last.offset / sectorBytes + 1) * sectorBytes; cut < end; cut += sectorBytes)
            out.push_back({Kind::Torn, point_, 0, cut});
    }
    return out;
}

Bytes Replay::contentOf(const Inode& inode, const Variant& v) const {
    Bytes bytes = inode.synced;
    if (v.kind == Kind::AllUnsyncedLost) return bytes;
    for (size_t at : inode.pending) {
        // Indices are queued in record order, so the first one at or past the point ends the
        // replay.
        if (at >= v.point) break;
        // The kind must be tested too: lost is 0 in the other variants, which is also the index of
        // a real operation. Operations after the lost one still land.
        if (v.kind == Kind::OneLost && at == v.lost) continue;
        const Event& e = record_[at];
        if (e.op == Op::Truncate) {
            bytes.resize(e.offset);
            continue;
        }
        size_t landed = e.bytes.size();
        // Only the operation just before the point can tear. A write at 700 torn at 1024 lands its
        // first 324 bytes.
        if (v.kind == Kind::Torn && at + 1 == v.point) landed = size_t(v.tornAt - e.offset);
        // Grows the file before the copy, which would otherwise run past its end. A gap is filled
        // with zeros: 3 bytes written at 5 into a 2-byte file give 8 bytes, with 2 to 4 zero.
        if (bytes.size() < e.offset + landed) bytes.resize(e.offset + landed);
        std::copy_n(e.bytes.begin(), landed, bytes.begin() + long(e.offset));
    }
    return bytes;
}

std::map<std::string, size_t> Replay::namesOf(const Variant& v) const {
    std::map<std::string, size_t> names = syncedNames_;
    if (v.kind == Kind::AllUnsyncedLost) return names;
    for (size_t at : pendingNames_) {
        if (at >= v.point) break;
        if (v.kind == Kind::OneLost && at == v.lost) continue;
        const Event& e = record_[at];
        switch (e.change) {
        case NameChange::Made:
            names[nameOf(e.to)] = inodeOf_.at(at);
            break;
        case NameChange::Moved:
            // A move whose source name was lost has nothing to move.
            if (auto it = names.find(nameOf(e.from)); it != names.end()) {
                // The index is copied out because erasing invalidates the iterator. A file already
                // under the target name is replaced.
                size_t inode = it->second;
                names.erase(it);
                names[nameOf(e.to)] = inode;
            }
            break;
        case NameChange::Removed:
            // Erasing a name that is absent, as when its making was the lost operation, does
            // nothing.
            names.erase(nameOf(e.from));
            break;
        }
    }
    return names;
}

Files Replay::build(const Variant& v) const {
    Files files;
    for (const auto& [name, inode] : namesOf(v)) files[name] = contentOf(inodes_[inode], v);
    return files;
}

std::string Replay::describe(const Variant& v) const {
    auto opText = [&](size_t at) {
        // Operations are numbered from 1 in the text but from 0 in the record, so a variant at
        // point 3 reads "after operation 3", which is record_[2].
        const Event& e = record_[at];
        std::string text = "operation " + std::to_string(at + 1) + " (";
        switch (e.op) {
        case Op::Write:
            text += "write of " + std::to_string(e.bytes.size()) + " bytes at " + std::to_string(e.offset) + " to " +
                    e.path;
            break;
        case Op::Sync: text += "sync of " + e.path; break;
        case Op::Truncate: text += "truncate to " + std::to_string(e.offset) + " of " + e.path; break;
        case Op::Name:
            text += e.change == NameChange::Made    ? "made " + e.to
                    : e.change == NameChange::Moved ? "moved " + e.from + " to " + e.to
                                                    : "removed " + e.from;
            break;
        }
        return text + ")";
    };
    std::string text = v.point == 0 ? "before the first operation" : "after " + opText(v.point - 1);
    switch (v.kind) {
    case Kind::Prefix: return text + ", everything landed";
    case Kind::AllUnsyncedLost: return text + ", everything unsynced lost";
    case Kind::OneLost: return text + ", lost alone: " + opText(v.lost);
    case Kind::Torn: return text + ", torn at " + std::to_string(v.tornAt);
    }
    return text;
}

Files readFolder(const std::string& folder) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = test_support::readFile(entry.path());
    return files;
}

void writeFolder(const std::string& folder, const Files& files) {
    // The folder must exist already. It is emptied first, subfolders too, so that no file of an
    // earlier state mixes with the new one.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
    for (const auto& [name, bytes] : files) test_support::writeFile(folder + "/" + name, bytes);
}

}  // namespace powercut
