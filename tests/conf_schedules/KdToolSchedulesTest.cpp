// kdtool schedule commands.
