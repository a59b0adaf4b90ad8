#include "BrevitorKit/Capture/ScreenPicture.h"

#include <nlohmann/json.hpp>

namespace BrevitorKit {

std::string fileURL(const std::filesystem::path& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (const char character : path.string()) {
        // A plain char may be negative from 0x80 up; as an unsigned byte its upper half is an
        // index from 0 to 15 into the hex table.
        const auto byte = static_cast<unsigned char>(character);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            address += character;
        } else {
            // A space, 0x20, becomes "%20", and a "%" in a file name becomes "%25", so decoding
            // cannot mistake it for an escape.
            address += '%';
            address += hex[byte >> 4];
            address += hex[byte & 0xF];
        }
    }
    return address;
}

std::optional<std::filesystem::path> pathOfFileURL(std::string_view address)
{
    constexpr std::string_view scheme = "file://";
    if (!address.starts_with(scheme)) return std::nullopt;
    address.remove_prefix(scheme.size());
    // The slash after the host stays as the start of the path: "localhost/tmp/a" leaves "/tmp/a".
    // Another host leaves text without a leading slash, which the next check refuses.
    if (address.starts_with("localhost/")) address.remove_prefix(std::string_view("localhost").size());
    if (!address.starts_with('/')) return std::nullopt;
    auto value = [](char character) -> int {
        if (character >= '0' && character <= '9') return character - '0';
        if (character >= 'A' && character <= 'F') return character - 'A' + 10;
        if (character >= 'a' && character <= 'f') return character - 'a' + 10;
        return -1;
    };
    std::string path;
    for (std::size_t index = 0; index < address.size(); ++index) {
        const char character = address[index];
        // Unescaped, these begin a query or a fragment, which a file path cannot have. In a file
        // name they arrive as "%3F" and "%23".
        if (character == '?' || character == '#') return std::nullopt;
        if (character != '%') {
            path += character;
            continue;
        }
        // An escape cut short by the end of the text, such as "%4", counts as a bad digit instead
        // of reading past the end.
        const int high = index + 1 < address.size() ? value(address[index + 1]) : -1;
        const int low = index + 2 < address.size() ? value(address[index + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        const char decoded = static_cast<char>((high << 4) | low);
        // A zero byte would end the path early wherever it is passed on as a C string.
        if (decoded == '\0') return std::nullopt;
        path += decoded;
        index += 2;
    }
    return std::filesystem::path(path);
}

void to_json(nlohmann::json& json, const ScreenPicture& picture)
{
    json = nlohmann::json{{"time", picture.time}, {"seconds", picture.seconds}, {"isText", picture.isText},
                          {"url", fileURL(picture.url)}};
}

void from_json(const nlohmann::json& json, ScreenPicture& picture)
{
    // The address is checked first, so a bad one throws before any field of the picture has
    // changed.
    const auto address = json.at("url").get<std::string>();
    const auto path = pathOfFileURL(address);
    if (!path) throw nlohmann::json::other_error::create(501, "\"url\" is not a file address", &json);
    picture.time = json.at("time").get<double>();
    picture.seconds = json.at("seconds").get<double>();
    picture.isText = json.at("isText").get<bool>();
    picture.url = *path;
}

} // namespace BrevitorKit
