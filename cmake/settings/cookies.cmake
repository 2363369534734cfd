jov_setting(CookieDomain JOV_SETTING_COOKIE_DOMAIN "127.0.0.1"
  "Host name the operator's cookies are written for in the system cookie store (DOMAIN attribute of the login cookies)")
