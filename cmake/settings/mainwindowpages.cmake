# The main window's page-address table: the platform pages its buttons and
# menus open. The two suffixes are appended to the platform site's
# client-login address ("https://<platform site root>?ct=user&ac=clientLogin&auth=...").

jov_setting(HomePage JOV_SETTING_HOME_PAGE "http://127.0.0.1:18640/platform/"
  "The platform's home page (the home tab's button)")
jov_setting(AllGamesPage JOV_SETTING_ALL_GAMES_PAGE "http://127.0.0.1:18640/platform/games/"
  "The platform's all-games page")
jov_setting(FavoritesPage JOV_SETTING_FAVORITES_PAGE "http://127.0.0.1:18640/platform/favorites/"
  "The user's favourite games page")
jov_setting(StorePage JOV_SETTING_STORE_PAGE "http://127.0.0.1:18640/platform/store/"
  "The platform's store page")
jov_setting(ClientAllGamesPage JOV_SETTING_CLIENT_ALL_GAMES_PAGE "http://127.0.0.1:18640/platform/client/games/"
  "The all-games page of the client-game view")
jov_setting(AccountPage JOV_SETTING_ACCOUNT_PAGE "http://127.0.0.1:18640/platform/user/?ac=account"
  "The user's account page (title menu)")
jov_setting(MessagesPage JOV_SETTING_MESSAGES_PAGE "http://127.0.0.1:18640/platform/user/?ac=messages"
  "The user's messages page (title menu)")
jov_setting(OrdersPage JOV_SETTING_ORDERS_PAGE "http://127.0.0.1:18640/platform/user/?ac=orders"
  "The user's orders page (title menu)")
jov_setting(SupportPageSuffix JOV_SETTING_SUPPORT_PAGE_SUFFIX "&to_url=support"
  "Appended to the client-login address for the support page (question button, a game's support request)")
jov_setting(SignInPageSuffix JOV_SETTING_SIGN_IN_PAGE_SUFFIX "&to_url=signin"
  "Appended to the client-login address for the daily sign-in page")
