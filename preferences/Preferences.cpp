// Placeholder until the preferences window is built.
