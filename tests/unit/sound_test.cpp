// The sound service: what sndPlaySoundA hands to it, what the service makes
// of the program's requests on its socket, the lengths read from WAVE
// headers, WAVE decoding, and the silent device used where no sound server
// answers.
#include "recorder.h"

#include "clip.h"
#include "device.h"
#include "service.h"
#include "sound/protocol.h"
#include "audio/wave.h"
#include "winapi/resource_store.h"
#include "winapi/winapi.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

const void* clip(const char* name) { return LockResource(LoadResource(HMODULE{0}, FindResourceA(HMODULE{0}, name, "WAVE"))); }

std::size_t clipSize(const char* name) { return SizeofResource(HMODULE{0}, FindResourceA(HMODULE{0}, name, "WAVE")); }

std::vector<std::byte> wave(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t claimedData,
                            std::size_t realData)
{
    std::vector<std::byte> out;
    auto put = [&](const void* p, std::size_t n) {
        auto* b = static_cast<const std::byte*>(p);
        out.insert(out.end(), b, b + n);
    };
    auto u32 = [&](std::uint32_t v) { put(&v, 4); };
    auto u16 = [&](std::uint16_t v) { put(&v, 2); };
    put("RIFF", 4);
    u32(36 + claimedData);
    put("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(std::uint16_t(channels * bits / 8));
    u16(bits);
    put("data", 4);
    u32(claimedData);
    out.resize(out.size() + realData, std::byte{0x40});
    return out;
}

// The image with a chunk of the given bytes put in at the given offset (12:
// before "fmt ", 36: between "fmt " and "data", size(): after the samples).
std::vector<std::byte> withChunk(std::vector<std::byte> image, std::size_t at, std::string_view chunk)
{
    const auto* b = reinterpret_cast<const std::byte*>(chunk.data());
    image.insert(image.begin() + long(at), b, b + chunk.size());
    return image;
}

// A LIST of names, and one whose only entry claims 0xfffffff7 bytes.
constexpr std::string_view kNames{"LIST\x10\0\0\0INFOINAM\4\0\0\0Gru\0", 24};
constexpr std::string_view kWrappingNames{"LIST\x0c\0\0\0INFO\xff\xff\xff\0\xf7\xff\xff\xff", 20};

// The test's own executable file, mapped as the sound service maps the
// program's: the clips are in it where the resource store says.
class ExecutableFile {
public:
    ExecutableFile()
    {
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        void* mapped = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (mapped != MAP_FAILED)
            bytes_ = {static_cast<const std::byte*>(mapped), std::size_t(st.st_size)};
    }
    ~ExecutableFile()
    {
        if (!bytes_.empty())
            ::munmap(const_cast<std::byte*>(bytes_.data()), bytes_.size());
    }
    ExecutableFile(const ExecutableFile&) = delete;
    ExecutableFile& operator=(const ExecutableFile&) = delete;

    std::span<const std::byte> bytes() const { return bytes_; }

private:
    std::span<const std::byte> bytes_;
};

// Whether `done` comes true within two seconds.
bool waitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SoundService : public ::testing::Test {
protected:
    void SetUp() override { audio::setSound(std::make_unique<RecordingSound>(log)); }
    void TearDown() override { audio::setSound(nullptr); }
    EffectLog log;
};

}  // namespace

TEST_F(SoundService, FlagsChooseWaitingOrBackgroundAndANullImageStops)
{
    EXPECT_EQ(sndPlaySoundA(static_cast<LPCSTR>(clip("BigBone")), SND_NODEFAULT | SND_MEMORY), TRUE);
    EXPECT_EQ(sndPlaySoundA(static_cast<LPCSTR>(clip("Knit")), SND_ASYNC | SND_NODEFAULT | SND_MEMORY), TRUE);
    sndPlaySoundA(nullptr, SND_ASYNC | SND_NODEFAULT | SND_MEMORY);
    sndPlaySoundA(nullptr, SND_NODEFAULT | SND_MEMORY);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"play BIGBONE wait", "play KNIT async", "stop", "stop"}));
}

TEST_F(SoundService, OnlyImagesOfTheResourceStoreArePlayed)
{
    // A faithful copy of a clip outside the store has no known extent: it
    // plays nothing and stops what plays, rather than trusting its header.
    const auto* original = static_cast<const std::byte*>(clip("KickAss1"));
    std::vector<std::byte> copy(original, original + clipSize("KickAss1"));
    EXPECT_EQ(sndPlaySoundA(reinterpret_cast<LPCSTR>(copy.data()), SND_ASYNC | SND_MEMORY), FALSE);
    // A pointer into the middle of a clip is no WAVE image.
    EXPECT_EQ(sndPlaySoundA(static_cast<LPCSTR>(clip("KickAss1")) + 44, SND_ASYNC | SND_MEMORY), FALSE);
    // Without SND_MEMORY the argument would be a file or alias name: never
    // played, and never a substitute sound either.
    EXPECT_EQ(sndPlaySoundA("FOLLOW", SND_ASYNC | SND_NODEFAULT), FALSE);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"stop", "stop", "stop"}));
}

// The service's side of the socket, as the program speaks to it: Ready
// first; each clip played from where the program says its bytes are in the
// executable's file, which the service reads; a waiting one answered once
// the device has played it, also one that cannot be played, at once; and the
// end when the program hangs up.
TEST(ServiceSocket, PlaysTheClipsTheProgramNamesAndAnswersTheWaitingOnes)
{
    EffectLog log;
    audio::setDevice(std::make_unique<RecordingDevice>(log));
    const ExecutableFile exe;
    ASSERT_FALSE(exe.bytes().empty());
    const std::span<const std::byte> file = exe.bytes();
    auto place = [](const char* name) { return *winapi::resourceAt(clip(name)); };
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    std::thread service([&] { audio::serve(sv[1], file); });

    auto send = [&](audio::protocol::Op op, bool wait, std::uint64_t serial, std::uint64_t offset, std::uint64_t size) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const audio::protocol::Request r{op, wait ? 1u : 0u, serial, offset, size,
                                         std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()};
        ASSERT_EQ(::send(sv[0], &r, sizeof r, 0), ssize_t(sizeof r));
    };
    auto next = [&]() -> std::optional<audio::protocol::Reply> {
        pollfd p{sv[0], POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1)
            return std::nullopt;
        audio::protocol::Reply reply{};
        if (::recv(sv[0], &reply, sizeof reply, 0) != ssize_t(sizeof reply))
            return std::nullopt;
        return reply;
    };
    const auto ready = next();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->event, audio::protocol::Event::Ready);

    const auto knit = place("Knit"), kick = place("KickAss1");
    send(audio::protocol::Op::Play, false, 1, knit.fileOffset, knit.rest.size());
    // Each asked for once the one before has been taken up (a backlog is
    // taken up as its newest request alone: see below).
    ASSERT_TRUE(waitUntil([&] { return log.size() == 1; }));
    send(audio::protocol::Op::Play, true, 2, kick.fileOffset, kick.rest.size());
    auto ended = next();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->event, audio::protocol::Event::Ended);
    EXPECT_EQ(ended->serial, 2u);
    send(audio::protocol::Op::Stop, false, 0, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return log.size() == 3; }));
    // Nothing playable: bytes past the file's end, or running past it, and
    // a place in a clip that is not its start. Answered all the same.
    const std::pair<std::uint64_t, std::uint64_t> unplayable[] = {
        {file.size(), 16}, {kick.fileOffset, file.size()}, {kick.fileOffset + 44, kick.rest.size() - 44}};
    std::uint64_t serial = 3;
    for (const auto& [offset, size] : unplayable) {
        send(audio::protocol::Op::Play, true, serial, offset, size);
        ended = next();
        ASSERT_TRUE(ended) << serial;
        EXPECT_EQ(ended->serial, serial++);
    }
    ::close(sv[0]);
    service.join();  // it ends when the program hangs up
    ::close(sv[1]);
    audio::setDevice(nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"play KNIT async", "play KICKASS1 wait", "stop", "stop", "stop", "stop"}));
}

// Requests that came while the service could not take them up (it was
// stopped, or the machine held it up) are taken up as the newest alone, as
// a new clip replaces the one playing; a waiting one passed over is answered,
// and a waiting one whose time has passed is not played, since the program
// has stopped waiting for it: the face would rest while it played.
TEST(ServiceSocket, TakesUpOnlyTheNewestOfWhatCameMeanwhile)
{
    const auto knit = *winapi::resourceAt(clip("Knit")), kick = *winapi::resourceAt(clip("KickAss1"));
    const ExecutableFile exe;
    ASSERT_FALSE(exe.bytes().empty());
    const std::span<const std::byte> file = exe.bytes();
    using audio::protocol::Op;
    using std::chrono::steady_clock;
    struct Asked {
        Op op;
        bool wait;
        std::uint64_t serial;
        const winapi::ResourcePlace* clip;
        steady_clock::duration ago;
    };
    struct Case {
        const char* what;
        std::vector<Asked> meanwhile;
        std::vector<std::uint64_t> answered;  // the waiting ones' Ended, in order
        std::vector<std::string> played;
    };
    const Case cases[] = {
        {"a line, a stop and a waiting line",
         {{Op::Play, false, 1, &knit, {}}, {Op::Stop, false, 0, nullptr, {}}, {Op::Play, true, 2, &kick, {}}},
         {2},
         {"play KICKASS1 wait"}},
        {"a waiting line, then a line",
         {{Op::Play, true, 3, &kick, {}}, {Op::Play, false, 4, &knit, {}}},
         {3},
         {"play KNIT async"}},
        {"a waiting line asked for a second ago",
         {{Op::Play, true, 5, &kick, std::chrono::seconds(1)}},
         {5},
         {"stop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectLog log;
        audio::setDevice(std::make_unique<RecordingDevice>(log));
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
        // All there before the service looks.
        for (const Asked& a : c.meanwhile) {
            const auto asked = steady_clock::now() - a.ago;
            const audio::protocol::Request r{a.op, a.wait ? 1u : 0u, a.serial, a.clip ? a.clip->fileOffset : 0,
                                             a.clip ? a.clip->rest.size() : 0,
                                             std::chrono::duration_cast<std::chrono::nanoseconds>(asked.time_since_epoch()).count()};
            ASSERT_EQ(::send(sv[0], &r, sizeof r, 0), ssize_t(sizeof r));
        }
        std::thread service([&] { audio::serve(sv[1], file); });
        std::vector<std::uint64_t> answered;
        // Ready, then the waiting ones' Ended; and the program stays until
        // the device has been asked, as a program that hangs up meanwhile
        // is played nothing more.
        for (std::size_t i = 0; i <= c.answered.size(); ++i) {
            pollfd p{sv[0], POLLIN, 0};
            if (::poll(&p, 1, 2000) != 1)
                break;
            audio::protocol::Reply reply{};
            ASSERT_EQ(::recv(sv[0], &reply, sizeof reply, 0), ssize_t(sizeof reply));
            if (reply.event == audio::protocol::Event::Ended)
                answered.push_back(reply.serial);
        }
        EXPECT_TRUE(waitUntil([&] { return log.size() == c.played.size(); }));
        ::close(sv[0]);
        service.join();
        ::close(sv[1]);
        audio::setDevice(nullptr);
        EXPECT_EQ(answered, c.answered);
        EXPECT_EQ(log.lines, c.played);
    }
}

// How long a clip plays, as the program reads it from the header alone: the
// catalogue's lengths, and only what the image really holds.
TEST(WaveLength, FromTheHeaderAndTheSamplesThatAreThere)
{
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        std::vector<std::byte> image;
        std::optional<milliseconds> length;
    };
    auto resource = [](const char* name) {
        const auto* b = static_cast<const std::byte*>(clip(name));
        return std::vector<std::byte>(b, b + clipSize(name));
    };
    const Case cases[] = {
        {"KNIT, 9.89 s", resource("Knit"), milliseconds(9890)},
        {"BIGBONE, 16-bit, 1.86 s", resource("BigBone"), milliseconds(1860)},
        {"KICKASS3 at 11127 Hz, 1.36 s", resource("KickAss3"), milliseconds(1360)},
        {"100 ms at 8 kHz", wave(1, 8000, 8, 800, 800), milliseconds(100)},
        {"stereo 16-bit, 50 ms", wave(2, 8000, 16, 1600, 1600), milliseconds(50)},
        {"data claims more than the image holds", wave(1, 8000, 8, 0x7fffff00u, 400), milliseconds(50)},
        {"names before the format", withChunk(wave(1, 8000, 8, 800, 800), 12, kNames), milliseconds(100)},
        {"a name whose size wraps around", withChunk(wave(1, 8000, 8, 800, 800), 36, kWrappingNames), milliseconds(100)},
        {"no rate", wave(1, 0, 8, 100, 100), std::nullopt},
        {"headers only, cut short", [] { auto w = wave(1, 8000, 8, 100, 0); w.resize(30); return w; }(), std::nullopt},
        {"not RIFF", [] { auto w = wave(1, 8000, 8, 100, 100); std::memcpy(w.data(), "RIFX", 4); return w; }(), std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto length = audio::waveLength(c.image);
        ASSERT_EQ(length.has_value(), c.length.has_value());
        if (c.length) {
            EXPECT_NEAR(std::chrono::duration<double>(*length).count(), std::chrono::duration<double>(*c.length).count(),
                        0.006);
        }
    }
}

TEST(WaveDecoding, CatalogueClipsDecodeToTheirFrames)
{
    for (const char* name : {"BigBone", "KickAss3", "Withdrawl"}) {
        SCOPED_TRACE(name);
        auto c = audio::decodeWave({static_cast<const std::byte*>(clip(name)), clipSize(name)});
        ASSERT_TRUE(c);
        EXPECT_EQ(c->channels, 1);
        EXPECT_GT(c->frames(), 0);
        // 8-bit silence (128) and 16-bit silence (0) both decode to 0: every
        // clip ends in silence.
        EXPECT_EQ(c->samples.back() / 256, 0);
    }
}

TEST(WaveDecoding, MalformedImagesDecodeToNothingOrToTheBytesReallyThere)
{
    struct Case {
        const char* what;
        std::vector<std::byte> image;
        std::int64_t frames;  // -1: not decoded
    };
    std::vector<Case> cases = {
        {"well formed", wave(1, 8000, 8, 800, 800), 800},
        {"data claims more than the image holds", wave(1, 8000, 8, 0x7fffff00u, 300), 300},
        {"no channels", wave(0, 8000, 8, 100, 100), -1},
        {"no rate", wave(1, 0, 8, 100, 100), -1},
        {"empty data", wave(1, 8000, 16, 0, 0), -1},
        {"headers only, cut short", [] { auto w = wave(1, 8000, 8, 100, 0); w.resize(30); return w; }(), -1},
        {"not RIFF", [] { auto w = wave(1, 8000, 8, 100, 100); std::memcpy(w.data(), "RIFX", 4); return w; }(), -1},
        {"RIFF but not WAVE", [] { auto w = wave(1, 8000, 8, 100, 100); std::memcpy(w.data() + 8, "AVI ", 4); return w; }(), -1},
        {"nothing", {}, -1},
        {"names before the format", withChunk(wave(1, 8000, 8, 800, 800), 12, kNames), 800},
        {"names after the samples", [] { auto w = wave(1, 8000, 8, 800, 800); return withChunk(w, w.size(), kNames); }(), 800},
        // libsndfile would go round this entry for ever: it is skipped.
        {"a name whose size wraps around, before the samples", withChunk(wave(1, 8000, 8, 800, 800), 36, kWrappingNames), 800},
        {"a name whose size wraps around, after the samples",
         [] { auto w = wave(1, 8000, 8, 800, 800); return withChunk(w, w.size(), kWrappingNames); }(), 800},
        {"a name whose size wraps around, and no samples", withChunk(wave(1, 8000, 8, 0, 0), 36, kWrappingNames), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = audio::decodeWave(c.image);
        if (c.frames < 0)
            EXPECT_FALSE(decoded);
        else {
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->frames(), c.frames);
        }
    }
}

TEST(SilentDevice, WithoutASoundServerAWaitingClipStillHoldsForItsLength)
{
    setenv("PULSE_SERVER", "unix:/nonexistent/grumpel-test/native", 1);
    auto device = audio::makePulseDevice();
    auto kick = audio::decodeWave({static_cast<const std::byte*>(clip("KickAss1")), clipSize("KickAss1")});
    ASSERT_TRUE(kick);

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    device->play(kick, true);
    const auto held = std::chrono::steady_clock::now() - start;
    device->play(kick, false);  // background: returns at once
    const auto second = std::chrono::steady_clock::now() - start - held;
    device->stop();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PULSE_SERVER");

    EXPECT_GE(held, kick->duration() - std::chrono::milliseconds(5));
    EXPECT_LT(second, std::chrono::milliseconds(200));
    // Said once, on one line.
    EXPECT_NE(err.find("sound is off"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A socket where a sound server would be, that never makes one: it leaves
// connections waiting unaccepted, takes them and hangs up, or answers them
// with bytes that are no protocol at all.
class FakeServer {
public:
    enum class Kind { NeverAnswers, HangsUp, TalksNonsense };

    FakeServer(Kind kind, std::filesystem::path path) : kind_(kind), path_(std::move(path))
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        ::unlink(path_.c_str());
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
            ADD_FAILURE() << "cannot listen on " << path_;
        if (kind_ != Kind::NeverAnswers)
            thread_ = std::thread([this] { serve(); });
    }
    ~FakeServer()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
        ::unlink(path_.c_str());
    }

    // Connections made to it so far: accepted ones, or waiting ones.
    int connections() const
    {
        if (kind_ != Kind::NeverAnswers)
            return accepted_;
        // Unaccepted connections wait in the backlog; take them in to count.
        int n = 0;
        while (true) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0)
                break;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                break;
            held_.push_back(c);
            ++n;
        }
        counted_ += n;
        return counted_;
    }

    void closeHeld()
    {
        for (int c : held_)
            ::close(c);
        held_.clear();
    }

private:
    void serve()
    {
        while (!done_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ++accepted_;
            if (kind_ == Kind::TalksNonsense) {
                const char junk[] = "HTTP/1.0 200 OK\r\n\r\nthis is not a sound server\r\n";
                for (int i = 0; i < 8; ++i)
                    (void)!::send(c, junk, sizeof junk, MSG_NOSIGNAL);
                std::this_thread::sleep_for(milliseconds(50));
            }
            ::close(c);
        }
    }

    Kind kind_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<int> accepted_{0};
    mutable int counted_ = 0;
    mutable std::vector<int> held_;
};

std::filesystem::path socketPath(const char* name)
{
    return std::filesystem::temp_directory_path() / ("grumpel-sound-test-" + std::to_string(::getpid()) + "-" + name);
}

// A short clip of a steady tone, as the device gets it.
std::shared_ptr<const audio::Clip> shortClip()
{
    auto c = std::make_shared<audio::Clip>();
    c->rate = 8000;
    c->channels = 1;
    for (int i = 0; i < 2400; ++i)
        c->samples.push_back(std::int16_t(i % 16 < 8 ? 4000 : -4000));
    return c;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// How long a waiting clip held its caller. A device that holds it far
// longer than it may is stuck for good: that ends the test run, saying so.
Clock::duration holdOf(audio::Device& device, const std::shared_ptr<const audio::Clip>& clip)
{
    std::promise<void> returned;
    auto done = returned.get_future();
    const auto start = Clock::now();
    std::thread caller([&] {
        device.play(clip, true);
        returned.set_value();
    });
    if (done.wait_until(start + clip->duration() + audio::kWaitMargin + std::chrono::seconds(3)) !=
        std::future_status::ready) {
        std::cout << "FATAL: a waiting clip of " << ms(clip->duration()) << " ms still holds its caller after "
                  << ms(Clock::now() - start) << " ms" << std::endl;
        std::abort();
    }
    caller.join();
    return Clock::now() - start;
}

int lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

// Wherever a sound server should be, if none makes the sound, a waiting clip
// holds its caller for its length, not a moment less and never more than
// the margin past it, and a background clip returns at once.
TEST(SilentDevice, AWaitingClipHoldsForItsLengthWhateverAnswersInTheServersPlace)
{
    struct Case {
        const char* what;
        std::optional<FakeServer::Kind> server;  // none: nothing at the address
    };
    const Case cases[] = {
        {"nothing there", std::nullopt},
        {"a socket that never answers", FakeServer::Kind::NeverAnswers},
        {"a socket that hangs up", FakeServer::Kind::HangsUp},
        {"a socket that talks nonsense", FakeServer::Kind::TalksNonsense},
    };
    const auto kick = shortClip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = socketPath("silent");
        std::optional<FakeServer> server;
        if (c.server)
            server.emplace(*c.server, path);
        setenv("PULSE_SERVER", ("unix:" + path.string()).c_str(), 1);
        testing::internal::CaptureStderr();
        {
            auto device = audio::makePulseDevice();
            for (int round = 0; round < 2; ++round) {
                const auto held = holdOf(*device, kick);
                const auto start = Clock::now();
                device->play(kick, false);
                const auto background = Clock::now() - start;
                std::cout << "[sound] " << c.what << ": held " << ms(held) << " ms for a clip of "
                          << ms(kick->duration()) << " ms, background returned after " << ms(background) << " ms\n";
                EXPECT_GE(held, kick->duration() - milliseconds(2));
                EXPECT_LE(held, kick->duration() + audio::kWaitMargin);
                EXPECT_LT(background, milliseconds(50));
            }
            device->stop();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        unsetenv("PULSE_SERVER");
        // Whatever went wrong is said once, on one line, if at all.
        EXPECT_LE(lines(err), 1) << err;
        if (!err.empty()) {
            EXPECT_NE(err.find("no sound server answered ("), std::string::npos) << err;
        }
    }
}

// A clip asked for while no connection is up tries to make one again, so
// that sound comes back once a server answers; a clip asked for while an
// attempt is still under way waits for that one rather than making another.
TEST(SilentDevice, EachClipWithoutAConnectionTriesAgainButNotWhileOneIsUnderWay)
{
    const auto path = socketPath("again");
    setenv("PULSE_SERVER", ("unix:" + path.string()).c_str(), 1);
    const auto kick = shortClip();
    testing::internal::CaptureStderr();
    {
        auto device = audio::makePulseDevice();
        device->play(kick, false);  // nothing there yet
        {
            FakeServer hangsUp(FakeServer::Kind::HangsUp, path);
            for (int clip = 1; clip <= 3; ++clip) {
                device->play(kick, false);
                EXPECT_TRUE(waitUntil([&] { return hangsUp.connections() >= clip; }))
                    << "clip " << clip << " made no new attempt";
                std::this_thread::sleep_for(milliseconds(200));  // the attempt fails meanwhile
            }
        }
        FakeServer silent(FakeServer::Kind::NeverAnswers, path);
        device->play(kick, false);
        EXPECT_TRUE(waitUntil([&] { return silent.connections() == 1; })) << "no attempt at the new socket";
        for (int i = 0; i < 3; ++i)
            device->play(kick, false);
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(silent.connections(), 1) << "another attempt while one was under way";
        device->stop();
        device.reset();
        silent.closeHeld();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PULSE_SERVER");
    EXPECT_EQ(lines(err), 1) << err;
}
