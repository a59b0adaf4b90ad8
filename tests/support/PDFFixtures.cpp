/*
 * Makes small PDF files by two routes. write and writeScanned compose PostScript, save it beside
 * the target under a swapped extension and run gs over it, removing the helper files once gs has
 * succeeded. writeBoxes and writeTitled build the PDF's bytes in a string and note where each
 * object starts, since the cross-reference table at the end must give exact byte offsets. A failed
 * write or a non-zero exit from gs ends in std::runtime_error.
 */
#include "support/PDFFixtures.h"

#include "support/ChildProcess.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace BrevitorKit::Testing::PDFFixtures {

namespace {

// Parentheses delimit a PostScript string and a backslash escapes, so each of the three gets a
// backslash in front: a(b becomes (a\(b). An empty text gives (), which is still a valid operand.
std::string postScriptString(const std::string& text)
{
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// Binary mode keeps each newline a single byte; the offsets that writeBoxes and writeTitled
// compute from string lengths depend on that. A file that cannot be opened leaves the stream
// failed, so the check after writing catches it too.
void writeFile(const std::filesystem::path& path, const std::string& contents)
{
    std::ofstream file(path, std::ios::binary);
    file << contents;
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

// The classic locale keeps the decimal sign a point and leaves out digit grouping, whatever global
// locale the test program set; PostScript would misread "612,5". Whole values print without a
// fraction, so 612.0 gives "612".
std::string number(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Takes the arguments by value because the common switches must go in front of them. -dBATCH and
// -dNOPAUSE make gs exit after the last input instead of waiting for a key, and -dSAFER limits
// file access, which is why writeScanned asks for its picture by name.
void ghostscript(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"});
    if (runProgram(arguments) != 0) throw std::runtime_error("ghostscript failed");
}

std::string pagesPostScript(const std::vector<Page>& pages)
{
    std::string ps;
    for (const Page& page : pages) {
        ps += "<< /PageSize [" + number(page.width) + " " + number(page.height) + "] >> setpagedevice\n";
        ps += "/Helvetica findfont 12 scalefont setfont\n";
        // The mark applies to the page being built, so it has to come before that page's showpage.
        if (page.rotate != 0) ps += "[ /Rotate " + std::to_string(page.rotate) + " /PAGE pdfmark\n";
        // PostScript measures y upwards from the bottom edge. On a 792-point page the baselines
        // are 720, 706, 692 and so on; the 52nd is at 6 and the 53rd would be at -8, off the page,
        // as nothing here wraps or starts a new page.
        double y = page.height - 72;
        for (const std::string& line : page.lines) {
            ps += "72 " + number(y) + " moveto " + postScriptString(line) + " show\n";
            y -= 14;
        }
        ps += "showpage\n";
    }
    return ps;
}

} // namespace

void write(const std::filesystem::path& pdf, const std::vector<Page>& pages, const Options& options)
{
    std::string ps = "%!PS\n";
    if (options.title) ps += "[ /Title " + postScriptString(*options.title) + " /DOCINFO pdfmark\n";
    ps += pagesPostScript(pages);
    // Works on a copy, as replace_extension changes the path it is called on. For "a.pdf" the
    // source is "a.ps" in the same folder; a file already there is overwritten and then removed.
    const auto source = std::filesystem::path(pdf).replace_extension(".ps");
    writeFile(source, ps);
    std::vector<std::string> arguments = {"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf.string()};
    // An unset password leaves its switch out altogether, which differs from passing an empty one.
    if (options.ownerPassword) arguments.push_back("-sOwnerPassword=" + *options.ownerPassword);
    if (options.userPassword) arguments.push_back("-sUserPassword=" + *options.userPassword);
    arguments.push_back(source.string());
    ghostscript(arguments);
    std::filesystem::remove(source);
}

// Runs gs twice: once to draw the lines into a JPEG, once to place that JPEG on a new page. The
// second run loads viewjpeg.ps first because it defines viewJPEG, and the picture's path goes
// through postScriptString as it ends up inside PostScript code.
void writeScanned(const std::filesystem::path& pdf, const std::vector<std::string>& lines)
{
    const auto source = std::filesystem::path(pdf).replace_extension(".ps");
    const auto picture = std::filesystem::path(pdf).replace_extension(".jpg");
    Page page;
    // Width and height keep their defaults of 612 and 792, which must match the page size written
    // out in the second gs run.
    page.lines = lines;
    writeFile(source, "%!PS\n" + pagesPostScript({page}));
    // At 150 dots per inch the page becomes 1275 by 1650 pixels; the later scale of 0.48 brings
    // that back to 612 by 792 points.
    ghostscript({"-sDEVICE=jpeggray", "-r150", "-sOutputFile=" + picture.string(), source.string()});
    // The picture is 150 pixels an inch; drawn at 72 points an inch it fills the page again.
    ghostscript({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf.string(), "--permit-file-read=" + picture.string(),
        "-c", "<< /PageSize [612 792] >> setpagedevice 0.48 0.48 scale", "-f", "viewjpeg.ps", "-c",
        postScriptString(picture.string()) + " viewJPEG showpage"});
    std::filesystem::remove(source);
    std::filesystem::remove(picture);
}

void writeBoxes(const std::filesystem::path& pdf, const std::vector<std::string>& mediaBoxes)
{
    std::vector<std::string> objects;
    std::string kids;
    // Objects 1 and 2 are the catalog and the page tree, so pages start at 3: two boxes give "3 0
    // R 4 0 R ". The order of the pushes below must keep to this numbering.
    for (std::size_t i = 0; i < mediaBoxes.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(mediaBoxes.size()) + " >>");
    for (const std::string& box : mediaBoxes)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Resources << >> >>");

    std::string file = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's first byte. The header
        // line is 9 bytes long, which puts object 1 at offset 9.
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    // The count is one more than the number of objects because entry 0, the head of the free list,
    // is part of the table.
    file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string digits = std::to_string(offset);
        // A table entry must be exactly 20 bytes, since readers find entries by multiplication:
        // ten digits, then ten more characters including the space before the newline. Offset 9
        // becomes "0000000009".
        file += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
    writeFile(pdf, file);
}

void writeTitled(const std::filesystem::path& pdf, std::size_t titleBytes, std::size_t entries)
{
    const std::string content = "BT /F1 12 Tf 72 700 Td (A page of words that a reader can take in.) Tj ET";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // The info object takes the last number, and entry 0 counts towards `entries`: 100 entries
    // make it object 99. With five page objects the least is 7 entries, so 0 or 3 still gives
    // object 6, clear of the others.
    const std::size_t info = std::max<std::size_t>(entries, objects.size() + 2) - 1;
    std::string file = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t infoOffset = file.size();
    file += std::to_string(info) + " 0 obj\n<< /Title (" + std::string(titleBytes, 'A') + ") >>\nendobj\n";

    // Both kinds come out 20 bytes long. For a free entry the first field is the number of the
    // next free object, not an offset, and 0 there ends the list.
    const auto entry = [](std::size_t offset, const char* kind) {
        std::string digits = std::to_string(offset);
        return std::string(10 - digits.size(), '0') + digits + (kind[0] == 'f' ? " 65535 f \n" : " 00000 n \n");
    };
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(info + 1) + "\n" + entry(0, "f");
    // With 10 entries, numbers 1 to 5 take the page's objects, 6 to 8 are free and 9 is the info
    // object. The table needs a line for each number, as it is declared as one unbroken run from
    // 0.
    for (std::size_t number = 1; number <= info; ++number) {
        if (number <= offsets.size())
            file += entry(offsets[number - 1], "n");
        else if (number == info)
            file += entry(infoOffset, "n");
        else
            file += entry(0, "f");
    }
    file += "trailer\n<< /Size " + std::to_string(info + 1) + " /Root 1 0 R /Info " + std::to_string(info)
        + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    writeFile(pdf, file);
}

} // namespace BrevitorKit::Testing::PDFFixtures
