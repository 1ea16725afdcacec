// The engine's one kind of failure: a jet::Error carries a code that says
// what went wrong and a message that says where.
#pragma once

#include <stdexcept>
#include <string>

namespace jet {

enum class ErrorCode {
    Io,             // the operating system refused a read, write, sync or lock
    NotDatabase,    // not a Jet file at all (empty, text, unknown version)
    Corrupt,        // a structure of the file is damaged
    WrongPassword,  // the database password does not match
    Locked,         // another process holds the file or a lock we need
    NotFound,       // no table, column or index of that name
    Exists,         // a table of that name exists already
    InvalidName,    // a name Jet refuses
    Constraint,     // duplicate key, NOT NULL, ...
    Range,          // a value does not fit its column
    Unsupported,    // valid file, feature we do not handle
    ReadOnly,       // a write on a read-only database
    Full,           // the file or disk has no room
    Syntax,         // a statement we cannot parse
    NeedsRecovery,  // a change left half-done that only a program that may write the file can roll back
    DatabaseFull,   // the change would take the file past the largest size Jet allows
};

class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ErrorCode code() const { return code_; }

private:
    ErrorCode code_;
};

// A write refused because it would leave a column that must have a value
// null (a Constraint): names the table and the column, for callers that word
// the failure themselves.
class MissingValueError : public Error {
public:
    MissingValueError(std::u16string table, std::u16string column);
    const std::u16string& table() const { return table_; }
    const std::u16string& column() const { return column_; }

private:
    std::u16string table_, column_;
};

}  // namespace jet
