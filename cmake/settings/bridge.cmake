# The game bridge: values every client game is built with.
jov_setting(BridgeIV JOV_SETTING_BRIDGE_IV "4a6f7651376272696467654956303031"
  "Initialisation vector of the game bridge's AES-128-CBC (32 hexadecimal characters), the same for the client and every game")
jov_setting(BridgeActionIdPrefix JOV_SETTING_BRIDGE_ACTION_ID_PREFIX "JvQ7Brg_"
  "Text of 8 characters ending in \"_\" put in front of game id and user id when the bridge makes a game's action id")
