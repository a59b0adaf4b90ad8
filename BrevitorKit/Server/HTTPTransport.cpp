/*
 * Keeps the fields in a vector for their order and a map from lower-cased name to vector position
 * for lookup. The two must change together: set() and add() first try to enter the name with the
 * position the next field would get, and append a field only if the name was new. No field is ever
 * removed, so stored positions stay valid.
 */
#include "BrevitorKit/Server/HTTPTransport.h"

#include <algorithm>

namespace BrevitorKit {

namespace {
std::string lowercased(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}
} // namespace

HTTPHeaders::HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> fields)
{
    // Going through set() means that of two entries with the same name the later value wins.
    for (const auto& [name, value] : fields) set(name, value);
}

std::optional<std::size_t> HTTPHeaders::find(std::string_view name) const
{
    const auto found = positions_.find(lowercased(name));
    if (found == positions_.end()) return std::nullopt;
    return found->second;
}

void HTTPHeaders::set(std::string name, std::string value)
{
    // The key is made before name is moved from. A repeated name keeps its first place and
    // spelling: setting "Accept" and then "ACCEPT" leaves one field, "Accept", with the second
    // value.
    auto [position, inserted] = positions_.try_emplace(lowercased(name), fields_.size());
    if (!inserted) {
        fields_[position->second].second = std::move(value);
        return;
    }
    fields_.emplace_back(std::move(name), std::move(value));
}

void HTTPHeaders::add(std::string name, std::string_view value)
{
    auto [position, inserted] = positions_.try_emplace(lowercased(name), fields_.size());
    if (!inserted) {
        std::string& joined = fields_[position->second].second;
        joined += ", ";
        joined += value;
        return;
    }
    fields_.emplace_back(std::move(name), std::string(value));
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const
{
    if (const auto position = find(name)) return fields_[*position].second;
    return std::nullopt;
}

} // namespace BrevitorKit
