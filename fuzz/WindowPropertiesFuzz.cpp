// Window properties as other programs write them, read as the window listing reads them: any
// type, any format, any bytes. A title is well-formed UTF-8 within its limit, class names hold
// no NUL, a process id is a real one and a window list holds no zero and no repeat.
#include "FuzzInput.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Platform/X11/X11WindowProperties.h"

#include <set>

using namespace BrevitorKit;
using namespace BrevitorKit::X11WindowProperties;

namespace {

Atoms fuzzAtoms()
{
    Atoms atoms;
    atoms.utf8String = 301;
    atoms.compoundText = 302;
    atoms.dockType = 303;
    atoms.desktopType = 304;
    return atoms;
}

// Mostly the types that mean something, now and then any number.
std::uint32_t type(FuzzInput& input)
{
    static const std::uint32_t known[] = {0, 4, 6, 31, 33, 301, 302, 303};
    const auto pick = input.byte();
    if (pick < 224) return known[pick % std::size(known)];
    return std::uint32_t(input.twoBytes());
}

void checkName(const std::optional<std::string>& name)
{
    if (!name) return;
    FUZZ_CHECK(!name->empty());
    FUZZ_CHECK(name->size() <= maxTitleBytes);
    FUZZ_CHECK(name->find('\0') == std::string::npos);
    FUZZ_CHECK(UnicodeText::isValidUTF8(*name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Atoms atoms = fuzzAtoms();
    FuzzInput input(data, size);
    static const std::uint8_t formats[] = {8, 16, 32, 0};
    const Property property {type(input), formats[input.byte() % 4], input.rest()};

    const auto title = text(property, atoms);
    checkName(title);
    if (title) FUZZ_CHECK(title->find('\0') == std::string::npos);

    const auto names = windowClass(property, atoms);
    checkName(names.instance);
    checkName(names.className);

    if (const auto pid = processID(property, atoms)) FUZZ_CHECK(*pid > 0 && *pid <= maxProcessID);

    const auto listed = windows(property, atoms);
    FUZZ_CHECK(listed.size() <= maxWindows && listed.size() <= property.bytes.size() / 4);
    FUZZ_CHECK(std::set<std::uint32_t>(listed.begin(), listed.end()).size() == listed.size());
    for (const auto id : listed)
        FUZZ_CHECK(id != 0);
    if (const auto one = window(property, atoms)) FUZZ_CHECK(*one != 0);

    (void)isDockOrDesktop(property, atoms);
    return 0;
}
