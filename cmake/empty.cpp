// Placeholder so that a source folder without units still forms a library.
