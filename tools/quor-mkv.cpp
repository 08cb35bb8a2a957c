// quor-mkv: runs the Quor Matroska Splitter on a file in a graph of its own
// (file source -> splitter -> one sink per output pin) and shows what a
// player would receive. The command line is CLI11's; its usage errors exit
// with status 2, problems with the file with status 1.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "BenchCommand.h"
#include "ExtractCommand.h"
#include "InfoCommand.h"
#include "PacketsCommand.h"
#include "SettingsOptions.h"
#include "ToolReport.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include "TextEncoding.h"
#endif

namespace {

using namespace QuorTool;

// The user's settings, on every subcommand that opens a file for a player's view of it.
void AddSettingsOptions(CLI::App* command, SettingsOptions* settings) {
    // CLI11 takes an empty string from a validator as approval and other text as the error
    // message. "LIST" is the validator's description in the help.
    const CLI::Validator languageList([](std::string& value) { return CheckLanguageList(value); }, "LIST");
    // The function runs during parsing, and only if the option was given, so an unused option
    // leaves its field in settings untouched. The pointer is captured, so settings must outlive
    // the parse.
    command
        ->add_option_function<std::string>(
            "--audio-language", [settings](const std::string& value) { settings->AudioLanguages = value; },
            "Preferred audio languages, comma-separated, earliest first (jpn,en-US), through IMKVSettings")
        ->check(languageList);
    command
        ->add_option_function<std::string>(
            "--subtitle-language", [settings](const std::string& value) { settings->SubtitleLanguages = value; },
            "Preferred subtitle languages, comma-separated, earliest first, through IMKVSettings")
        ->check(languageList);
    command
        ->add_option_function<std::string>(
            "--subtitle-mode", [settings](const std::string& value) { settings->SubtitleMode = value; },
            "How the subtitle track is chosen: file (the file's choice), forced or language, through IMKVSettings")
        ->check(CLI::IsMember({"file", "forced", "language"}));
    // Bound directly to the field, which CLI11 writes while parsing.
    command->add_flag("--webm", settings->OpenWebM, "Open a WebM file as Matroska, through IMKVSettings");
}

// Declares the four subcommands, parses, then copies what was given into the chosen subcommand's
// options and returns its status. CLI11 keeps references to the variables bound here, so they must
// stay alive and in place until parse has returned.
int Run(int argc, const char* const* argv) {
    CLI::App app{"Runs the Quor Matroska Splitter on a Matroska file and shows what a player would receive.", "quor-mkv"};
    app.set_version_flag("--version", std::string("quor-mkv ") + QUOR_VERSION);
    // Exactly one subcommand must be named; the dispatch at the end depends on this.
    app.require_subcommand(1);

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand("info", "The file's duration, cue index, tracks, the chosen ones, each pin's media types, and its title, chapters and streams as players see them");
    infoCommand->add_option("FILE", info.Path, "A Matroska file")->required();
    infoCommand->add_flag("--json", info.Json, "Print JSON");
    // 0 is a valid edition, so the number alone cannot say whether the option was used. The Option
    // pointer is kept for that, and its count() is asked after parsing.
    int32_t infoEdition = 0;
    CLI::Option* infoEditionOption =
        infoCommand->add_option("--edition", infoEdition, "Present this edition (index info lists under editions, from 0), through IMKVTimeline")
            ->check(CLI::NonNegativeNumber);
    AddSettingsOptions(infoCommand, &info.Settings);

    PacketsOptions packets;
    // Like the edition above, these are plain holders with defaults that are also valid input.
    // They reach packets only after parsing, and only when their option was given.
    double seek = 0;
    double stop = 0;
    int32_t audioTrack = 0;
    int32_t subtitleTrack = 0;
    std::string format = "text";
    // Its keys must match the IsMember list of --format below, because the lookup after parsing
    // uses at(), which throws on an unknown key.
    const std::map<std::string, PacketsFormat> formats = {
        {"text", PacketsFormat::Text}, {"tsv", PacketsFormat::Tsv}, {"json", PacketsFormat::Json}};
    CLI::App* packetsCommand = app.add_subcommand("packets", "Plays the file and prints every sample each pin delivers");
    packetsCommand->add_option("FILE", packets.Path, "A Matroska file")->required();
    CLI::Option* seekOption =
        packetsCommand->add_option("--seek", seek, "Start at this time (seconds), through IMediaSeeking")->check(CLI::NonNegativeNumber);
    CLI::Option* stopOption =
        packetsCommand->add_option("--stop", stop, "Stop at this time (seconds), through IMediaSeeking")->check(CLI::NonNegativeNumber);
    CLI::Option* audioOption = packetsCommand
                                   ->add_option("--audio-track", audioTrack,
                                                "Deliver this audio track (index among the audio tracks, from 0), through IMKVAudioControl")
                                   ->check(CLI::NonNegativeNumber);
    CLI::Option* subtitleOption =
        packetsCommand
            ->add_option("--subtitle-track", subtitleTrack,
                         "Deliver this subtitle track (index among the subtitle tracks, from 0), through IMKVSubtitleControl")
            ->check(CLI::NonNegativeNumber);
    // A vector option would otherwise take all the values that follow it, the FILE argument
    // included. With one value per use, "--select 1 --select 3 film.mkv" gives the streams 1 and
    // 3, in that order, and leaves the file name alone.
    packetsCommand
        ->add_option("--select", packets.Streams,
                     "Enable this stream (the index info lists under streams) through IAMStreamSelect; repeatable")
        ->check(CLI::NonNegativeNumber)
        ->allow_extra_args(false)
        ->take_all();
    int32_t packetsEdition = 0;
    CLI::Option* packetsEditionOption =
        packetsCommand
            ->add_option("--edition", packetsEdition, "Present this edition (index info lists under editions, from 0), through IMKVTimeline")
            ->check(CLI::NonNegativeNumber);
    // capture_default_str records the value format holds at this moment for the help, so the
    // variable has to be set to "text" before.
    packetsCommand->add_option("--format", format, "text, tsv (the packet dump) or json")
        ->check(CLI::IsMember({"text", "tsv", "json"}))
        ->capture_default_str();
    AddSettingsOptions(packetsCommand, &packets.Settings);

    ExtractOptions extract;
    CLI::App* extractCommand = app.add_subcommand("extract", "Writes each pin's payload to DIR/PIN.CODEC and the attachments to DIR/attachments/");
    extractCommand->add_option("FILE", extract.Path, "A Matroska file")->required();
    extractCommand->add_option("DIR", extract.Directory, "The directory for the payload files (made when missing)")->required();

    BenchOptions bench;
    CLI::App* benchCommand = app.add_subcommand("bench", "Plays the file through null sinks; bytes, samples, seconds and MB/s (medians)");
    benchCommand->add_option("FILE", bench.Path, "A Matroska file")->required();
    // The lower bound of 1 ensures that there is a run to take a median of.
    benchCommand->add_option("--runs", bench.Runs, "How many runs the median is taken over")->check(CLI::Range(1, 1000))->capture_default_str();
    benchCommand->add_flag("--sinks-can-block", bench.SinksCanBlock,
                           "Sinks say their Receive can block, as decoders do: the pins deliver through queue threads");
    // Samples are counted from 1, so 0 is refused as a usage error.
    benchCommand->add_option("--keep-sample", bench.KeptSample,
                             "The video pin's sink (else the first pin's) keeps its N-th sample to the end")
        ->check(CLI::Range(1, 1000000000));

    // The comparison of --seek and --stop stays inside the try so that its error takes the same
    // path as CLI11's own: a message and the usage status.
    try {
        app.parse(argc, argv);
        // Compared only when both were given, since a default of 0 would say nothing about the
        // user's wish. Equal times are refused too: --seek 10 --stop 10 fails, --seek 10 --stop
        // 10.5 passes.
        if (seekOption->count() > 0 && stopOption->count() > 0 && stop <= seek) {
            throw CLI::ValidationError("--stop", "must lie after --seek");
        }
    } catch (const CLI::ParseError& error) {
        // --help and --version end here too, with status 0.
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }

    // A subcommand converts to true when the command line named it.
    if (*infoCommand) {
        if (infoEditionOption->count() > 0) info.Edition = infoEdition;
        return RunInfo(info);
    }
    if (*packetsCommand) {
        // Assigning only what was given lets RunPackets tell "--seek 0" from no --seek, as these
        // fields otherwise keep the state PacketsOptions gave them.
        if (seekOption->count() > 0) packets.Seek = seek;
        if (stopOption->count() > 0) packets.Stop = stop;
        if (audioOption->count() > 0) packets.AudioTrack = audioTrack;
        if (subtitleOption->count() > 0) packets.SubtitleTrack = subtitleTrack;
        if (packetsEditionOption->count() > 0) packets.Edition = packetsEdition;
        packets.Format = formats.at(format);
        return RunPackets(packets);
    }
    if (*extractCommand) return RunExtract(extract);
    // No test is needed: one of the four subcommands was required, and the other three have
    // returned by now.
    return RunBench(bench);
}

}  // namespace

#ifdef _WIN32
// The narrow argv of Windows is in the ANSI code page: the wide one gives
// every file name right, and the tool works in UTF-8 from there.
int wmain(int argc, wchar_t** wideArgv) {
    // Owns the converted text for as long as Run uses it; argv below holds only pointers into
    // these strings.
    std::vector<std::string> arguments;
    for (int index = 0; index < argc; ++index) arguments.push_back(QuorHost::ToUtf8(reinterpret_cast<LPCWSTR>(wideArgv[index])));
    std::vector<const char*> argv;
    // A separate loop, run once the vector has stopped growing: growth can move the strings, and
    // pointers taken earlier would then dangle.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    // Ends the array with a null pointer, as C programs expect of argv; argc does not count it.
    argv.push_back(nullptr);
    // The dumps are byte for byte those of the Linux build: no CR before LF.
    _setmode(_fileno(stdout), _O_BINARY);
    // Makes the console read the tool's output as UTF-8, the encoding the names were converted to.
    SetConsoleOutputCP(CP_UTF8);
    // The pins make their allocators through COM, as in a player.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int status = Run(argc, argv.data());
    // Only a successful CoInitializeEx may be balanced, and S_FALSE, meaning COM was already set
    // up on this thread, counts as one. Run has returned by then, so its local objects are gone
    // before COM closes.
    if (SUCCEEDED(com)) CoUninitialize();
    return status;
}
#else
// The arguments go on unchanged here and are taken as UTF-8.
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
