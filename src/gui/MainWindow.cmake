# The main window, its project tree view, drive menu, indicator, settings and
# about windows, single instance and desktop integration.
target_sources(corvana_gui PRIVATE)
