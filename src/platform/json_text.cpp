#include "platform/json_text.h"

#include <charconv>
#include <cmath>

namespace dayloom {

QByteArray jsonNumberText(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("null");
    // Plain digits across the everyday range (dates, opacities), exponents only at the extremes,
    // as common JSON encoders write them; either way the shortest digits that read back exactly.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    return QByteArray(buffer, result.ptr - buffer);
}

QByteArray jsonStringText(const QString& text)
{
    const nlohmann::json string = text.toStdString();
    return QByteArray::fromStdString(string.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<nlohmann::json> parseJson(const QByteArray& bytes, QString* error)
{
    try {
        return nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const nlohmann::json::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

}  // namespace dayloom
