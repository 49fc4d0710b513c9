# Targets are added here as they are built.
