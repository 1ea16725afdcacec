// Errors of the data-access layer. The dataset's own errors carry its object
// name in front ("<name>: Dataset not in edit or insert mode").
#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

#include "jet/database.h"

namespace db {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& text, std::optional<jet::ErrorCode> code = std::nullopt);
    const QString& text() const { return text_; }
    // The engine's error code when the error came from the engine.
    std::optional<jet::ErrorCode> code() const { return code_; }

private:
    QString text_;
    std::optional<jet::ErrorCode> code_;
};

// "%s: %s": the raising object's name, a colon, a space, then the text.
Error objectError(const QString& objectName, const QString& text);

// The engine's error as this layer shows it (its message, its code kept).
Error fromJet(const jet::Error& e);

}  // namespace db
