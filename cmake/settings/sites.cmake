# The operator's web sites and the request-signing secret.
#
# One root address per site. The defaults point at the operator stand-in
# (Testing/OperatorStandIn) on loopback port 18640, which scripts/run.sh
# starts next to the client; each site has a path of its own there so one
# stand-in can tell the sites apart. A real installation sets the real sites
# in "JOVCSuite.settings" of the program folder.

jov_setting(SignSecret JOV_SETTING_SIGN_SECRET "83PsCRMy1qgl52VZaXiAezwe0QWZlY2R"
  "Secret appended to the text of every signed web request before hashing (32 characters, shared with the operator's web API)")

jov_setting(WebSiteBase JOV_SETTING_WEB_SITE_BASE "http://127.0.0.1:18640/"
  "Root of the operator's account site, ending with /: login, token check, version check, external login, event reports (client/track.action), terms and privacy pages, uninstall survey")
jov_setting(StartPage JOV_SETTING_START_PAGE "http://127.0.0.1:18640/"
  "Start page of the main window (the client appends ?ct=client)")
jov_setting(AboutHomePage JOV_SETTING_ABOUT_HOME_PAGE "http://127.0.0.1:18640/"
  "Home page the about box opens")
jov_setting(PlatformSite JOV_SETTING_PLATFORM_SITE "http://127.0.0.1:18640/platform/"
  "Root of the platform web site, ending with /: platform pages and game-centre requests (?ct=...&ac=...), its host carries the login cookies")
jov_setting(OperatorWebHosts JOV_SETTING_OPERATOR_WEB_HOSTS "127.0.0.1"
  "Comma-separated hosts of the operator's web pages: only pages on these hosts (or their sub-domains) may ask the client to log out, restart or open windows and addresses, and only addresses on them get the login's auth value appended")
jov_setting(PaySite JOV_SETTING_PAY_SITE "http://127.0.0.1:18640/pay/"
  "Root of the purchase site: payment token and payment pages")
jov_setting(SupportSite JOV_SETTING_SUPPORT_SITE "http://127.0.0.1:18640/support/"
  "Root of the support site: the login window's account-issue page")
jov_setting(OpenIdLoginSite JOV_SETTING_OPENID_LOGIN_SITE "http://127.0.0.1:18640/openid/"
  "Root of the OpenID login site: the embedded login pages of external accounts")
jov_setting(StatisticsSite JOV_SETTING_STATISTICS_SITE "http://127.0.0.1:18640/statistics/"
  "Root of the statistics site: the login record")
jov_setting(CorporateSite JOV_SETTING_CORPORATE_SITE "http://127.0.0.1:18640/corporate/"
  "Address of the operator's corporate site (the main menu's web-site item)")
jov_setting(PlaySite JOV_SETTING_PLAY_SITE "http://127.0.0.1:18640"
  "Address of the platform site's main edition, without a trailing /: its game pages (this followed by /play/?game=) open in game windows")
jov_setting(PlaySiteFr JOV_SETTING_PLAY_SITE_FR "http://127.0.0.1:18640/fr"
  "Address of the platform site's French edition, without a trailing /: its game pages (this followed by /play/?game=) open in game windows")
jov_setting(PlaySiteDe JOV_SETTING_PLAY_SITE_DE "http://127.0.0.1:18640/de"
  "Address of the platform site's German edition, without a trailing /: its game pages (this followed by /play/?game=) open in game windows")
