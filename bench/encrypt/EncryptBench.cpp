// EncryptPassword through the manager against the bare OpenSSL private-key operation on the
// same blocks with a key parsed once, side by side in every iteration, for a one-block and a
// fifty-block password: the counter "ratio" is manager time over bare time. The manager loads
// and parses its key on every call, which dominates at one block.
//
// Then eight threads encrypting at once against one thread: "throughput_ratio" is the eight
// threads' encryptions per second over one thread's (it follows the free cores).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "manager/ExtensionManager.h"

EXTINFO_DEFINE_EMPTY_COM_MODULE()

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlockSize = 128;  // the 1024-bit key of the product
constexpr std::size_t kPlainBlock = kBlockSize - 11;

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void SetSetting(HKEY key, const char16_t* name, const std::string& path) {
  const std::u16string text = FileNameFromNative(path);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// The key pair in the run's own folder, the installation settings naming it, and a manager.
class EncryptionSetup {
 public:
  EncryptionSetup() {
    // The folder of the run's own registry store, which the benchmark main removes at the end.
    const char* store = std::getenv("BREVANTA_REGISTRY");
    const std::string folder = store != nullptr ? std::filesystem::path(store).parent_path().string()
                                                : std::filesystem::temp_directory_path().string();
    const std::string pem = folder + "/private.pem";
    privateDer = folder + "/private.der";
    const std::string publicDer = folder + "/public.der";
    const std::string commands[] = {
        "openssl genrsa -out '" + pem + "' 1024",
        "openssl rsa -in '" + pem + "' -outform DER -traditional -out '" + privateDer + "'",
        "openssl rsa -in '" + pem + "' -RSAPublicKey_out -outform DER -out '" + publicDer + "'",
    };
    for (const std::string& command : commands)
      if (std::system((command + " 2>/dev/null").c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());

    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    SetSetting(key, u"PasswordPrivateKeyFile", privateDer);
    SetSetting(key, u"PasswordPublicKeyFile", publicDer);
    RegCloseKey(key);

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComObject<CExtensionManager>* object = nullptr;
    ComObject<CExtensionManager>::CreateInstance(&object);
    manager = ComPtr<IExtensionManager>(object);
  }

  std::string privateDer;
  ComPtr<IExtensionManager> manager;
};

EncryptionSetup& Setup() {
  static EncryptionSetup setup;
  return setup;
}

// A password whose text plus terminator fills exactly `blocks` plain blocks.
std::u16string PasswordOfBlocks(std::size_t blocks) {
  const std::size_t characters = (blocks * kPlainBlock - 2) / 2;
  std::u16string password;
  for (std::size_t i = 0; i < characters; ++i) password += static_cast<char16_t>(u'A' + i % 26);
  return password;
}

std::vector<unsigned char> PlainBytes(const std::u16string& password) {
  std::vector<unsigned char> bytes;
  for (char16_t unit : password) {
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

bool EncryptThroughManager(IExtensionManager& manager, BSTR password) {
  BSTR text = nullptr;
  const HRESULT hr = manager.EncryptPassword(password, &text);
  SysFreeString(text);
  return hr == S_OK;
}

void BM_EncryptPasswordAgainstBareOperation(benchmark::State& state) {
  EncryptionSetup& setup = Setup();
  const std::u16string password = PasswordOfBlocks(static_cast<std::size_t>(state.range(0)));
  const std::vector<unsigned char> plain = PlainBytes(password);
  BSTR input = SysAllocStringLen(password.data(), static_cast<UINT>(password.size()));

  // The bare operation: the key parsed once, one signing context for every block.
  const std::vector<unsigned char> der = ReadAll(setup.privateDer);
  const unsigned char* cursor = der.data();
  EVP_PKEY* key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()));
  EVP_PKEY_CTX* context = key != nullptr ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
  if (context == nullptr || EVP_PKEY_sign_init(context) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) <= 0) {
    state.SkipWithError("the bare key cannot be set up");
  }
  unsigned char block[kBlockSize];

  double managerSeconds = 0;
  double bareSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (!EncryptThroughManager(*setup.manager, input)) state.SkipWithError("EncryptPassword failed");
    const Clock::time_point between = Clock::now();
    for (std::size_t offset = 0; offset < plain.size(); offset += kPlainBlock) {
      std::size_t written = sizeof block;
      const std::size_t size = std::min(kPlainBlock, plain.size() - offset);
      if (EVP_PKEY_sign(context, block, &written, plain.data() + offset, size) <= 0)
        state.SkipWithError("the bare operation failed");
      benchmark::DoNotOptimize(block);
    }
    const Clock::time_point end = Clock::now();
    managerSeconds += std::chrono::duration<double>(between - start).count();
    bareSeconds += std::chrono::duration<double>(end - between).count();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["manager_us"] = 1e6 * managerSeconds / iterations;
  state.counters["bare_us"] = 1e6 * bareSeconds / iterations;
  state.counters["ratio"] = bareSeconds > 0 ? managerSeconds / bareSeconds : 0;
  EVP_PKEY_CTX_free(context);
  EVP_PKEY_free(key);
  SysFreeString(input);
}
BENCHMARK(BM_EncryptPasswordAgainstBareOperation)->ArgName("blocks")->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// Seconds for `threads` threads, each encrypting `count` times at once.
double EncryptOnThreads(int threads, int count, BSTR password) {
  EncryptionSetup& setup = Setup();
  std::vector<std::thread> workers;
  const Clock::time_point start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (int i = 0; i < count; ++i) EncryptThroughManager(*setup.manager, password);
      CoUninitialize();
    });
  }
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_EightThreadsAgainstOne(benchmark::State& state) {
  const std::u16string password = PasswordOfBlocks(1);
  BSTR input = SysAllocStringLen(password.data(), static_cast<UINT>(password.size()));
  constexpr int kCount = 200;
  const int threads = static_cast<int>(state.range(0));
  double oneSeconds = 0;
  double manySeconds = 0;
  for (auto _ : state) {
    oneSeconds += EncryptOnThreads(1, kCount, input);
    manySeconds += EncryptOnThreads(threads, kCount, input);
  }
  // Encryptions per second of all threads over those of one.
  state.counters["throughput_ratio"] = manySeconds > 0 ? (threads * oneSeconds) / manySeconds : 0;
  state.counters["one_thread_per_s"] = kCount * static_cast<double>(state.iterations()) / oneSeconds;
  SysFreeString(input);
}
BENCHMARK(BM_EightThreadsAgainstOne)->ArgName("threads")->Arg(8)->Iterations(5)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
