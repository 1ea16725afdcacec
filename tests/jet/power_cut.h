// What a power cut may leave of a folder, worked out from the record of what
// the program did to it (os/fault's log). A write, truncate or name that no
// later sync of its file (or, for a name, its folder) covers may or may not
// have reached the disk, in any combination, and the last write may have
// reached it only in part, torn at a sector boundary. A synced file whose
// name was never made durable is gone with its name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/fault.h"

namespace powercut {

using Bytes = std::vector<uint8_t>;
using Files = std::map<std::string, Bytes>;  // name in the folder, content

constexpr uint64_t sectorBytes = 512;

enum class Kind { Prefix, AllUnsyncedLost, OneLost, Torn };
constexpr size_t kindCount = 4;
const char* kindName(Kind kind);

// One state the disk may be in when the power goes after the first `point`
// operations of the record.
struct Variant {
    Kind kind = Kind::Prefix;
    size_t point = 0;
    size_t lost = 0;     // OneLost: the operation (index in the record) that did not land
    uint64_t tornAt = 0; // Torn: where in the file the last write stops landing
};

// Walks a record point by point. Every path in the record must lie in folder.
class Replay {
public:
    Replay(Files start, std::string folder, std::vector<jet::fault::Event> record);

    size_t size() const { return record_.size(); }
    size_t point() const { return point_; }
    // Takes in the next operation of the record; false at its end.
    bool advance();

    // Every state a cut right now may leave: all operations landed; all that
    // no sync covers lost; each of those lost alone; the last write, if the
    // point follows one, torn at each sector boundary inside it.
    std::vector<Variant> variants() const;
    Files build(const Variant& v) const;
    std::string describe(const Variant& v) const;

private:
    struct Inode {
        Bytes synced;                 // as its last sync left it
        std::vector<size_t> pending;  // writes and truncates since (record indices)
    };
    std::string nameOf(const std::string& path) const;
    size_t inodeByPath(const std::string& path) const;
    Bytes contentOf(const Inode& inode, const Variant& v) const;
    std::map<std::string, size_t> namesOf(const Variant& v) const;

    std::string folder_;
    std::vector<jet::fault::Event> record_;
    size_t point_ = 0;
    std::vector<Inode> inodes_;
    std::map<size_t, size_t> inodeOf_;         // record index of a write, truncate or made name: its file
    std::map<std::string, size_t> lastNamed_;  // the file each name last named: where writes by that path go
    std::map<std::string, size_t> syncedNames_;  // the folder as its last sync left it
    std::vector<size_t> pendingNames_;           // name changes since (record indices)
};

// A folder's files (not its subfolders), and a folder made to hold exactly files.
Files readFolder(const std::string& folder);
void writeFolder(const std::string& folder, const Files& files);

}  // namespace powercut
