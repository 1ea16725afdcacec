// Errors of the statement language: a message to show and, when the cause is
// one the engine also names (a missing table, a value out of range), its code.
#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

#include "jet/database.h"

namespace sql {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& text, std::optional<jet::ErrorCode> code = std::nullopt);
    const QString& text() const { return text_; }
    std::optional<jet::ErrorCode> code() const { return code_; }

private:
    QString text_;
    std::optional<jet::ErrorCode> code_;
};

// The engine's error in these terms (its message, its code kept).
Error fromJet(const jet::Error& e);

}  // namespace sql
