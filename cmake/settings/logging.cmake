jov_setting(TraceMarkerName JOV_SETTING_TRACE_MARKER_NAME "9c4e1f7a2b6d8e03a5c7f1b9d2e4a6c8"
  "Name of the file in the program folder whose presence turns trace logging on (32 lower-case hex characters)")
