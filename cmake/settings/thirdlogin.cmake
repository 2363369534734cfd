# The external-account login program (JOVThirdLogin).

jov_setting(ThirdLoginTimeoutSeconds JOV_SETTING_THIRD_LOGIN_TIMEOUT_SECONDS "300"
  "Seconds the external-account login program waits for the browser's callback before it ends (1 to 3600)")
jov_setting(ExternalLoginOrigins JOV_SETTING_EXTERNAL_LOGIN_ORIGINS ""
  "Comma-separated origins (scheme://host[:port]) of the external platforms' pages through which the account site sends the browser to the external-account login program's callback; a callback whose Origin or Referer names any other site than these and the account site is refused")
