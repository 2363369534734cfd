// A client process that updates its own entry of the shared game list again
// and again, as two clients of one installation do at once.
//
//   GameStoreListPeer <program folder> <game id> <count>
//
// Round i reads the list file (it must parse whole and hold the entry), sets
// the entry's "savebytes" to i and writes it with
// UpdateAllGameConfigWithSimpleModel. Exit code 0 when every round read a
// whole list; 1 on a bad argument, 2 on a read that failed.
//
//   GameStoreListPeer <program folder> register <install root> <first id> <count>
//
// Registers games <first id>, <first id> + 1, ... (single-file packages, so no
// server is asked) and prints "registered <id>" once each registration has
// returned true; "failed <id>" and exit code 2 when one returns false. Tests
// kill it at any moment.
#include "CCharacterConversion.h"
#include "CGameRecordsJson.h"
#include "FileOps.h"
#include "Q7DownConfigUtils.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int Register(const std::string& root, int first, int count) {
    for (int id = first; id < first + count; ++id) {
        GameInfo info;
        info.game_id = id;
        info.game_name = "G" + std::to_string(id);
        info.user_select_path = root;
        info.url_type = Q7_GAME_URL_SINGLE_FILE;
        info.url = "http://127.0.0.1:9/G" + std::to_string(id) + ".zip";
        const bool ok = Q7DownConfigUtils::CheckExisDownConfigFile(info);
        std::cout << (ok ? "registered " : "failed ") << id << std::endl;
        if (!ok) return 2;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[2]) == "register") {
        FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(argv[1]));
        return Register(argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    }
    if (argc != 4) {
        std::cerr << "usage: GameStoreListPeer <program folder> <game id> <count>" << std::endl;
        return 1;
    }
    FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(argv[1]));
    const int gameId = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const std::string path = Q7DownConfigUtils::GetAllGamesListConfigPath();
    for (int i = 1; i <= count; ++i) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<AllGameConfigInfoModel> list;
        std::string error;
        if (!in.is_open() || !CGameRecordsJson::GameListFromText(text.str(), list, &error)) {
            std::cerr << "round " << i << ": the list did not parse: " << error << "\n" << text.str() << std::endl;
            return 2;
        }
        AllGameConfigInfoModel mine = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(gameId);
        if (mine.game_id != gameId) {
            std::cerr << "round " << i << ": entry " << gameId << " missing\n" << text.str() << std::endl;
            return 2;
        }
        mine.savebytes = i;
        Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(mine);
    }
    std::cout << "done" << std::endl;
    return 0;
}
