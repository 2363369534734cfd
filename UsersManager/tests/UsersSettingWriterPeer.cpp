// A second process for the settings-file tests: writes one setting of one
// user again and again through the store, as another client would.
//   UsersSettingWriterPeer <folder> <user id> <setting> <rounds>
// With rounds > 0 it writes the values 1 to rounds and prints "done"; with
// 0 it writes 1, 2, 3... until it is killed, printing each value once its
// write has returned.
#include "CCharacterConversion.h"
#include "CUserSettingStore.h"
#include "FileOps.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(argv[1]));
    const std::wstring id = CCharacterConversion::GetUnicodeFromeUtf8(argv[2]);
    const std::wstring key = CCharacterConversion::GetUnicodeFromeUtf8(argv[3]);
    const long rounds = std::strtol(argv[4], nullptr, 10);
    for (long i = 1; rounds == 0 || i <= rounds; ++i) {
        if (!CUserSettingStore::SetUserSetting(id.c_str(), key.c_str(), std::to_wstring(i).c_str())) {
            std::printf("failed %ld\n", i);
            std::fflush(stdout);
            return 1;
        }
        if (rounds == 0) {
            std::printf("%ld\n", i);
            std::fflush(stdout);
        }
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
