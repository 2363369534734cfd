# The client games' store: the key of the game manifests.
#
# Every game package carries "q7manifest.data" whose "SecretKey" is the
# game's bridge key enciphered (AES-128-CBC) with this key, which is also the
# initialisation vector. It must equal the key the operator's packages are
# made with.
jov_setting(ManifestKey JOV_SETTING_MANIFEST_KEY "034a7655e67bc38c0013589e9d02be16"
  "Key and initialisation vector (32 hexadecimal characters) with which game manifests encipher \"SecretKey\"")
