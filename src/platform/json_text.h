#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace dayloom {

// Helpers for Dayloom's compact JSON files.

// The shortest text that reads back as exactly `value` ("0.4", "756000000", "-1.5e-07").
QByteArray jsonNumberText(double value);
// `text` as a JSON string literal, quotes included.
QByteArray jsonStringText(const QString& text);

// Parses `bytes`; none with `error` set when it is not JSON.
std::optional<nlohmann::json> parseJson(const QByteArray& bytes, QString* error);

}  // namespace dayloom
