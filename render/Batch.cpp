/*
 * Plans the output names for a list of inputs, then renders them on a pool of threads while the
 * calling thread prints. The plan must come first, because runBatch pairs outputs[i] with
 * o.inputs[i] and does no clash check of its own. Workers claim indices from an atomic counter,
 * call renderFile and store one FileResult per input under a mutex. The calling thread wakes on a
 * condition variable, prints what has arrived, and after joining the workers builds the totals,
 * the JSON and the exit code from the same results.
 */
#include "Batch.h"

#include "AudioRender.h"
#include "Errors.h"
#include "JsonReport.h"
#include "ProgressBar.h"
#include "Report.h"
#include "SoundFile.h"
#include "TerminationSignals.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace ferrovox::render {

namespace {
// The outcome of one input. Readers test `summary`, not `error`: a missing summary is what marks a
// failure.
struct FileResult {
    std::optional<RenderSummary> summary;
    std::string error; // the one-line message when it failed
};

// Length used only to size the progress bar. A file that cannot be opened counts as 0 here, and
// its error is left to the render. The guard is declared before the handle, so the handle is
// destroyed while the lock is still held.
std::int64_t framesOf(const std::string& path) {
    SF_INFO info{};
    std::lock_guard guard(sndfileOpenLock());
    SoundFile f(sf_open(path.c_str(), SFM_READ, &info));
    return f ? static_cast<std::int64_t>(info.frames) : 0;
}

constexpr long kDescriptorsPerJob = 4; // the input, the output, the copy of a hard-linked output
constexpr long kDescriptorsSpare = 8;  // standard streams, the progress bar, libraries

// How many files can render at once within the process's limit of open files.
std::size_t jobsTheDescriptorsAllow() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    // Counts the descriptors open now, including the one the iterator itself holds on the folder.
    // If the folder cannot be listed, the count stays 0 and only the spare ones are subtracted.
    long open = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
        ++open;
    // With a limit of 256 and 6 open, 256 - 6 - 8 = 242 leaves room for 60 jobs. The result is at
    // least 1, even when the room is zero or negative, so that a batch can still start.
    const long room = static_cast<long>(limit.rlim_cur) - open - kDescriptorsSpare;
    return static_cast<std::size_t>(std::max(1L, room / kDescriptorsPerJob));
}

// Where a name leads: the file itself (device and inode) when it exists, else its resolved path.
std::string placeOf(const std::string& name) {
    // stat follows symbolic links, so links and differently spelled paths to one file give the
    // same key. The prefixes "file " and "path " keep the two kinds of key from ever matching each
    // other.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0)
        return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    // Outputs usually do not exist yet; resolving the part of the path that does exist lets two
    // spellings of one future file compare equal. If that fails, the name is used as given.
    std::error_code ec;
    const std::string path = std::filesystem::weakly_canonical(name, ec).string();
    return "path " + (ec ? name : path);
}

// Hours appear only from 3600 seconds on: 3725.5 gives 62 whole minutes, so "1:02:05.500", while
// 75.25 gives "1:15.250". The seconds keep their fraction because only whole minutes are
// subtracted.
std::string durationText(double seconds) {
    char text[48];
    const auto whole = static_cast<long long>(seconds);
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%06.3f", whole / 3600, whole / 60 % 60,
                      seconds - static_cast<double>(whole / 60 * 60));
    else
        std::snprintf(text, sizeof text, "%lld:%06.3f", whole / 60,
                      seconds - static_cast<double>(whole / 60 * 60));
    return text;
}
} // namespace

std::vector<std::string> planBatchOutputs(const Options& o) {
    std::error_code ec;
    if (!std::filesystem::is_directory(o.outputDir, ec))
        throw RenderError(o.outputDir, std::filesystem::exists(o.outputDir, ec)
                                           ? "is a file, not a folder for the outputs"
                                           : "the output folder does not exist");
    // Inputs and presets by the file they are, so each output is looked up once.
    std::map<std::string, std::pair<std::string, bool>> taken; // place -> name, is an input
    for (const auto& in : o.inputs) {
        const auto [at, fresh] = taken.emplace(placeOf(in), std::pair(in, true));
        if (!fresh)
            throw RenderError(in, in == at->second.first ? "is listed twice; give each input once"
                                                         : "is the same file as \"" + at->second.first +
                                                               "\"; give each input once");
    }
    // emplace leaves an existing entry alone, so a preset that is also an input stays recorded as
    // an input.
    for (const auto& preset : o.presets)
        taken.emplace(placeOf(preset), std::pair(preset, false));

    std::vector<std::string> outputs;
    std::map<std::string, std::string> byPlace; // output place -> the input that writes it
    for (const auto& in : o.inputs) {
        const std::string out = batchOutputName(in, o);
        const std::string place = placeOf(out);
        // Catches inputs such as a/x.wav and b/x.wav whose outputs get the same name in the one
        // folder.
        const auto [at, fresh] = byPlace.emplace(place, in);
        if (!fresh)
            throw RenderError(out, "both \"" + at->second + "\" and \"" + in +
                                       "\" would be written here; give the inputs different names");
        // An input or a preset this output would replace: found now, not while rendering.
        if (const auto hit = taken.find(place); hit != taken.end()) {
            const auto& [other, isInput] = hit->second;
            // Input names are unique by now, so an equal name means this input's own file;
            // anything else is another input or a preset and gets the longer message.
            if (other == in)
                throw RenderError(out, "would replace its input; give another folder or a --suffix");
            throw RenderError(out, "the render of \"" + in + "\" would replace \"" + other + "\", which is " +
                                       (isInput ? "another input" : "a preset") +
                                       "; give another folder or --suffix");
        }
        outputs.push_back(out);
    }
    return outputs;
}

int runBatch(const Options& o, const std::vector<std::string>& outputs, const ParameterSet& params,
             const std::vector<std::string>& keep, bool progress, std::string* json) {
    const auto started = std::chrono::steady_clock::now();
    const std::size_t count = o.inputs.size();
    std::vector<std::string> protectedFiles = o.inputs; // no output may replace another file's input
    protectedFiles.insert(protectedFiles.end(), keep.begin(), keep.end());

    std::int64_t totalFrames = 0;
    if (progress)
        for (const auto& in : o.inputs)
            totalFrames += framesOf(in);
    ProgressBar bar(progress, totalFrames, "0/" + std::to_string(count) + " files");

    // `lock` guards `results` and `finished`; `next` is atomic and needs no lock.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<FileResult>> results(count);
    std::atomic<std::size_t> next{0};
    std::size_t finished = 0;

    auto work = [&] {
        // fetch_add gives each index to exactly one worker. A worker that draws an index of
        // `count` or more stops.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            FileResult result;
            try {
                RenderJob job = renderJobFor(o, params, o.inputs[i], outputs[i]);
                job.keep = protectedFiles;
                job.plot = plotNameFor(outputs[i], o);
                job.sharedProgress = &bar;
                job.namedOnSignal = true; // until its report is printed
                result.summary = renderFile(job);
            } catch (const std::exception& e) {
                // The exception is turned into a result here, since one that left the thread
                // function would end the whole process.
                result.error = e.what();
            }
            std::lock_guard guard(lock);
            results[i] = std::move(result);
            ++finished;
            changed.notify_one();
        }
    };
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // Without --jobs, one thread per processor, but never more than there are files: 8 processors
    // and 3 files give 3 threads.
    std::size_t threads =
        std::min<std::size_t>(o.jobs > 0 ? static_cast<std::size_t>(o.jobs) : processors, count);
    if (const std::size_t allowed = jobsTheDescriptorsAllow(); threads > allowed) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        std::fprintf(stderr,
                     "ferrovox-render: note: rendering %zu files at a time, as many as the limit of %llu "
                     "open files allows (ulimit -n)\n",
                     allowed, static_cast<unsigned long long>(limit.rlim_cur));
        threads = allowed;
    }
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back(work);

    // This thread does all the printing: errors and warnings as files finish, reports in input order.
    std::size_t printed = 0, failed = 0, noticed = 0, incomplete = 0;
    double audioSeconds = 0.0;
    std::vector<bool> told(count, false);
    std::unique_lock guard(lock);
    while (printed < count) {
        // The timeout keeps the bar moving while long files render. Comparing `finished` with
        // `noticed` also catches files that finished while the lock was released for drawing, when
        // no one was waiting for the notification.
        changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return finished > noticed; });
        noticed = finished;
        bool newsShown = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (!results[i] || told[i])
                continue;
            told[i] = true;
            const FileResult& r = *results[i];
            // The bar is cleared once per pass, before the first line of text. A report below can
            // only become due in a pass that has news, so it too finds the bar cleared.
            if (!newsShown)
                bar.clear();
            newsShown = true;
            if (!r.summary) {
                ++failed;
                std::fprintf(stderr, "ferrovox-render: %s\n", r.error.c_str());
            } else {
                audioSeconds += static_cast<double>(r.summary->frames) / r.summary->sampleRate;
                // With allowPartial set, a cut-off input still gives its warning but no longer
                // affects the exit code.
                incomplete += r.summary->incomplete && !o.allowPartial ? 1 : 0;
                for (const auto& w : r.summary->warnings)
                    std::fprintf(stderr, "ferrovox-render: warning: %s\n", w.c_str());
            }
        }
        std::size_t reported = printed;
        // Reports advance only over an unbroken run of finished files: if file 1 ends before file
        // 0, its warnings appear at once but its report waits. Failed files are stepped over
        // without a report.
        while (printed < count && results[printed]) {
            if (results[printed]->summary && !o.quiet)
                std::fputs(formatReport(*results[printed]->summary).c_str(), stdout);
            ++printed;
        }
        std::fflush(stdout);
        // Comes after the flush, so an output stays named on a signal until its report has left
        // the buffer of stdout.
        for (; reported < printed; ++reported)
            if (results[reported]->summary)
                forgetKeptOutput(outputs[reported]);
        bar.setLabel(std::to_string(finished) + "/" + std::to_string(count) + " files");
        // Drawing happens without the lock, so workers can store results meanwhile.
        guard.unlock();
        bar.redraw();
        guard.lock();
    }
    guard.unlock();
    // Each result is stored by now, so the workers only have to find that no index is left. After
    // the join, `results` is read without the lock.
    for (auto& t : pool)
        t.join();

    bar.clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Holds pointers into `results`, which keeps its size until the function returns.
    std::vector<const RenderSummary*> written;
    std::vector<JsonFile> files;
    for (std::size_t i = 0; i < count; ++i) {
        const FileResult& r = *results[i];
        if (r.summary)
            written.push_back(&*r.summary);
        files.push_back({o.inputs[i], outputs[i], r.summary ? &*r.summary : nullptr, r.error});
    }
    BatchTotals totals = batchLoudness(written);
    totals.failed = failed;
    totals.seconds = seconds;
    if (!o.quiet) {
        std::printf("%zu files: %zu written, %zu failed; %s of audio in %.3f s", count, count - failed,
                    failed, durationText(audioSeconds).c_str(), seconds);
        if (seconds >= 0.001 && audioSeconds > 0.0) // a shorter time gives no honest factor
            std::printf(": %.1fx real time", audioSeconds / seconds);
        std::printf("\n");
        if (!written.empty())
            std::fputs(("all files together:\n" + loudnessLines(totals.in, totals.out)).c_str(), stdout);
        std::fflush(stdout);
    }
    if (json)
        *json = jsonReport(files, totals);
    // Failure outranks incompleteness: one failed and one cut-off file together return
    // kBatchFailureExit.
    if (failed > 0) {
        std::fprintf(stderr, "ferrovox-render: %zu of %zu files failed\n", failed, count);
        return kBatchFailureExit;
    }
    return incomplete > 0 ? kIncompleteInputExit : kSuccessExit;
}

} // namespace ferrovox::render
