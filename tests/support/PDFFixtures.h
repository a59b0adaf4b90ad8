#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// PDFs made at test time: PostScript written here and turned into PDF by ghostscript, or,
// for boxes ghostscript would never write, a few objects written by hand.
namespace BrevitorKit::Testing::PDFFixtures {

struct Page {
    // Drawn top to bottom in 12-point Helvetica, 14 points apart, from 72 points below the
    // top edge; ASCII only.
    std::vector<std::string> lines;
    double width = 612;
    double height = 792;
    // Degrees, written as the page's /Rotate entry.
    int rotate = 0;
};

struct Options {
    // Written as the document's "Title" entry.
    std::optional<std::string> title;
    std::optional<std::string> userPassword;
    std::optional<std::string> ownerPassword;
};

// Throws std::runtime_error when ghostscript fails.
void write(const std::filesystem::path& pdf, const std::vector<Page>& pages, const Options& options = {});

// These lines on a 612 × 792 page, rasterised in grey at 150 dots per inch, wrapped back as
// a page holding nothing but that picture.
void writeScanned(const std::filesystem::path& pdf, const std::vector<std::string>& lines);

// A PDF of empty pages whose /MediaBox entries are exactly these texts (such as
// "0 0 612 792"); no text at all gives a PDF without pages.
void writeBoxes(const std::filesystem::path& pdf, const std::vector<std::string>& mediaBoxes);

// A one-page PDF written by hand whose document information, the last of `entries`
// cross-reference entries, holds a title of `titleBytes` letters "A"; the other numbers
// between the page's objects and it are free.
void writeTitled(const std::filesystem::path& pdf, std::size_t titleBytes, std::size_t entries);

} // namespace BrevitorKit::Testing::PDFFixtures
