// Entries of the shell whose features are not built yet: they are shown
// disabled, as the ribbon's tools are, until their features land.
export const shellWorking = {
  // the guide and the shortcut table of the help panel
  help: false,
  // converting office files and images to PDF from the home screen
  convert: false,
} as const;
