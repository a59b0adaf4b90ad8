/*
 * Wraps the FFmpeg calls for opening a local file, setting the log level and turning error codes
 * into text.
 */
#include "BrevitorKit/Platform/Media/FFmpeg.h"

#include <mutex>

namespace BrevitorKit::FFmpeg {

void quietLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string fileAddress(const std::filesystem::path& path)
{
    return "file:" + path.string();
}

InputContext openInput(const std::filesystem::path& path)
{
    quietLogging();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // A failed open frees the context itself, so the handle takes ownership only after success;
    // from then on it closes the input on every return.
    const int opened = avformat_open_input(&raw, fileAddress(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return nullptr;
    InputContext context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0) return nullptr;
    return context;
}

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace BrevitorKit::FFmpeg
