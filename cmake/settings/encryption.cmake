# Local string encryption (remembered passwords and login tokens on disk).
# Stored texts only decrypt with the same values: change them only for a new
# installation.
jov_setting(LocalEncryptionPrefix JOV_SETTING_LOCAL_ENCRYPTION_PREFIX "JvQ7Lcl"
  "Text of 7 ASCII characters put in front of the machine's product UUID when the local encryption key is derived")
jov_setting(LocalEncryptionIV JOV_SETTING_LOCAL_ENCRYPTION_IV "92fde95daae980d53dfb4d810fb86dbb"
  "Initialisation vector of the local encryption (AES-128-CBC), 32 hexadecimal characters")
jov_setting(LocalEncryptionDefaultKey JOV_SETTING_LOCAL_ENCRYPTION_DEFAULT_KEY "a698bed744cb21e474bf8168142bdd0d"
  "Local encryption key of last resort, used when no machine-bound key can be derived; 32 hexadecimal characters")
