// Plays the user's browser in the tests of the external-account login: the
// shell's opener (JOV_SHELL_OPENER) starts it with the address of the account
// site's login page; it loads the page and follows the site's redirect to the
// login program's callback, as a browser does.
#include <httplib.h>

#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string address = argv[1];
    for (int hops = 0; hops < 5; ++hops) {
        const size_t scheme = address.find("://");
        if (scheme == std::string::npos) return 3;
        const size_t pathStart = address.find('/', scheme + 3);
        const std::string authority = address.substr(scheme + 3, pathStart - (scheme + 3));
        const std::string target = pathStart == std::string::npos ? "/" : address.substr(pathStart);
        httplib::Client client(address.substr(0, scheme + 3) + authority);
        httplib::Result result = client.Get(target);
        if (!result) return 4;
        if (result->status / 100 != 3) return result->status == 200 ? 0 : 5;
        address = result->get_header_value("Location");
    }
    return 6;
}
