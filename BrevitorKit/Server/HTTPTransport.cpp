#include "BrevitorKit/Server/HTTPTransport.h"

#include <algorithm>

namespace BrevitorKit {

namespace {
bool sameName(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}
} // namespace

HTTPHeaders::HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> fields)
{
    for (const auto& [name, value] : fields) set(name, value);
}

void HTTPHeaders::set(std::string name, std::string value)
{
    for (auto& field : fields_) {
        if (sameName(field.first, name)) {
            field.second = std::move(value);
            return;
        }
    }
    fields_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const
{
    for (const auto& field : fields_)
        if (sameName(field.first, name)) return field.second;
    return std::nullopt;
}

} // namespace BrevitorKit
