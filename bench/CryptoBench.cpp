// AES-128-CBC + Base64 of a 200-byte message (what the game bridge does for
// every frame, and the local encryption for a stored text), encode and
// decode, in messages per second. Run: build/bench-bin/CryptoBench
//
// To compare with OpenSSL's own figure for the cipher alone:
//   openssl speed -evp aes-128-cbc -bytes 208 -seconds 1
// (208 = the cipher length of a 200-byte message; its figure is in 1000s of
// bytes per second: divide by 208 for messages per second). When `openssl`
// is on PATH the bench runs that itself and prints the ratio.
#include <benchmark/benchmark.h>

#include "EncryptUtils.h"
#include "utility.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kMessageBytes = 200;
const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const unsigned char kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::vector<unsigned char> Message() {
    std::vector<unsigned char> message(kMessageBytes);
    for (int i = 0; i < kMessageBytes; ++i) message[static_cast<size_t>(i)] = static_cast<unsigned char>('a' + i % 26);
    return message;
}

// Encrypt, then Base64: one frame's way out.
char* Encode(const std::vector<unsigned char>& message, std::vector<unsigned char>& cipher) {
    int length = 0;
    if (!utility::aes_encrypt(message.data(), static_cast<int>(message.size()), kKey, kIv, cipher.data(), &length)) {
        return nullptr;
    }
    return utility::Base64Encode(cipher.data(), static_cast<unsigned long>(length));
}

void BM_EncodeMessage(benchmark::State& state) {
    const auto message = Message();
    std::vector<unsigned char> cipher(static_cast<size_t>(utility::aes_encrypt_size(kMessageBytes)));
    for (auto _ : state) {
        char* text = Encode(message, cipher);
        if (!text) state.SkipWithError("encryption failed");
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("messages/s");
}
BENCHMARK(BM_EncodeMessage);

void BM_DecodeMessage(benchmark::State& state) {
    const auto message = Message();
    std::vector<unsigned char> cipher(static_cast<size_t>(utility::aes_encrypt_size(kMessageBytes)));
    char* text = Encode(message, cipher);
    std::vector<unsigned char> plain(cipher.size());
    for (auto _ : state) {
        auto [bytes, length] = utility::Base64Decode(text);
        int plainLength = 0;
        if (!bytes || !utility::aes_decrypt(bytes, static_cast<int>(length), kKey, kIv, plain.data(), &plainLength)) {
            state.SkipWithError("decryption failed");
        }
        benchmark::DoNotOptimize(plain.data());
        std::free(bytes);
    }
    std::free(text);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("messages/s");
}
BENCHMARK(BM_DecodeMessage);

// The local encryption's whole call (string in, string out).
void BM_EncryptUtilsRoundTrip(benchmark::State& state) {
    auto& crypt = JOVUtils::EncryptUtils::Instance();
    const auto message = Message();
    const std::string plain(message.begin(), message.end());
    for (auto _ : state) {
        std::string back = crypt.Decrypt(crypt.Encrypt(plain));
        if (back != plain) state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("messages/s");
}
BENCHMARK(BM_EncryptUtilsRoundTrip);

// Keeps the messages-per-second figure of every run for the comparison.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

// OpenSSL's raw AES-128-CBC rate on 208-byte blocks, in messages per second;
// 0 when `openssl` is not there or its output is not understood.
double OpenSslMessagesPerSecond() {
    FILE* probe = ::popen("command -v openssl >/dev/null 2>&1 && openssl speed -evp aes-128-cbc -bytes 208 -seconds 1 2>/dev/null", "r");
    if (!probe) return 0;
    std::string output;
    char line[512];
    while (std::fgets(line, sizeof line, probe)) output += line;
    ::pclose(probe);
    // Last line: "AES-128-CBC    1059450.87k".
    std::istringstream lines(output);
    std::string row, last;
    while (std::getline(lines, row)) {
        if (!row.empty()) last = row;
    }
    std::istringstream fields(last);
    std::string name, figure;
    fields >> name >> figure;
    if (name.find("AES") == std::string::npos || figure.empty() || figure.back() != 'k') return 0;
    return std::strtod(figure.c_str(), nullptr) * 1000.0 / 208.0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nCompare with OpenSSL's cipher alone: openssl speed -evp aes-128-cbc -bytes 208 -seconds 1\n"
                "(1000s of bytes per second; / 208 = messages per second).\n");
    const double openssl = OpenSslMessagesPerSecond();
    if (openssl <= 0) {
        std::printf("openssl is not on PATH: no ratio.\n");
        return 0;
    }
    std::printf("openssl speed (AES-128-CBC, 208-byte blocks, one context): %.0f messages/s\n", openssl);
    for (const auto& [name, rate] : reporter.rates) {
        std::printf("%-28s %12.0f messages/s  = %.3f x openssl's raw cipher\n", name.c_str(), rate, rate / openssl);
    }
    return 0;
}
