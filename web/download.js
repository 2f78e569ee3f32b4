// A file the page hands the user: the browser's download of a Blob under a
// name, as every save of the page ends.
export function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the blob by the time the page runs again.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
