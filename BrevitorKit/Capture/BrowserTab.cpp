/*
 * Mixes the hashes of the same three fields that equality compares, so equal tabs get equal
 * hashes.
 */
#include "BrevitorKit/Capture/BrowserTab.h"

std::size_t std::hash<BrevitorKit::BrowserTab>::operator()(const BrevitorKit::BrowserTab& tab) const noexcept
{
    const std::hash<std::string> text;
    std::size_t seed = text(tab.id);
    for (const auto* field : {&tab.title, &tab.url})
        seed ^= text(*field) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
