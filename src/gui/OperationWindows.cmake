# The operation windows: write options, progress, speed choice, read loop,
# session browser, and the front-end port the command flows ask.
target_sources(corvana_gui PRIVATE)
