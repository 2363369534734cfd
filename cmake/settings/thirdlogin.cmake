# The external-account login program (JOVThirdLogin).

jov_setting(ThirdLoginTimeoutSeconds JOV_SETTING_THIRD_LOGIN_TIMEOUT_SECONDS "300"
  "Seconds the external-account login program waits for the browser's callback before it ends (1 to 3600)")
