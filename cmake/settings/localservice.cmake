# The local launch service (JOVService).

jov_setting(LocalServicePort JOV_SETTING_LOCAL_SERVICE_PORT "20220"
  "Loopback port of the local launch service's HTTP API (pages of the operator's sites call it)")
