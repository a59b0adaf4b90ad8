#pragma once

#include "BrevitorKit/Platform/Speech/SpeechEngine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace BrevitorKit {

// The on-device recogniser over PocketSphinx with the installed US English model. Always
// available; every English locale is served by "en-US"; the model counts as installed when
// its folder holds the acoustic model, the language model and the dictionary, and nothing
// is ever downloaded. Analysers take 16 kHz mono 16-bit sound, one decoder each; a file's
// decode with the command-line program's options, a live module's with the live options.
class PocketSphinxEngine final : public SpeechEngine {
public:
    static constexpr std::string_view englishLocale = "en-US";
    static constexpr std::string_view modelPackage = "pocketsphinx-en-us";

    // The model folder PocketSphinx was installed with.
    static std::filesystem::path defaultModelFolder();

    // What live analysers add to the model's options, chosen by measurement (SpeechBench):
    // no second, flat-lexicon pass, whose whole-utterance search at each utterance's end was
    // most of the captions' lag (the best path over the first pass's lattice stays); at most
    // 3000 active models a frame, which halves the first pass while the words stay within a
    // few per cent of the command's; and the model read into memory of the process's own,
    // which is backed with huge pages where the system allows.
    static std::vector<std::string> liveOptions();

    explicit PocketSphinxEngine(std::filesystem::path modelFolder = defaultModelFolder(),
        std::vector<std::string> liveOptions = PocketSphinxEngine::liveOptions());

    bool isAvailable() const override { return true; }
    std::optional<std::string> supportedLocale(const std::string& equivalentTo, std::stop_token token) override;
    std::unique_ptr<SpeechModelInstallation> assetInstallationRequest(
        const SpeechModule& module, std::stop_token token) override;
    std::optional<PCMFormat> bestAvailableAudioFormat(const SpeechModule& module, std::stop_token token) override;
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const SpeechModule& module) override;

    bool isInstalled() const;
    // The decoder's options: the model, language model and dictionary, then for a live
    // module the live options; all else as the library's defaults.
    std::vector<std::string> decoderOptions(bool live = false) const;

private:
    std::filesystem::path modelFolder_;
    std::vector<std::string> liveOptions_;
};

} // namespace BrevitorKit
