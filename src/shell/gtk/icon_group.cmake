# The application icon group, compiled in: the default window icon is cut
# from it at start, so the program needs no icon file beside it.
quillfern_embed_file(icon_group_source icon_group "${PROJECT_SOURCE_DIR}/icons/icon.ico")
target_sources(shell_gtk PRIVATE "${icon_group_source}")
