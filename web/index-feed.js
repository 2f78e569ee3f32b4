// Opening an archive: its first bytes go to the core in pieces, read in
// order from the file's start, and the core reads the index as they come,
// so the list can show its first rows before a large index is whole. The
// worker reads a File (filePieces); Node's tests read a file on disk.
'use strict';

// The most bytes asked for at once.
const IndexPiece = 1 << 20;
// How long the browser may take over one piece before the open gives up:
// a piece is read in milliseconds, but a stream was seen to stall for good.
const ReadTimeoutMs = 30000;

// Opens the archive name, size bytes long, in archive (the core's Archive)
// from next(), which resolves to the file's next bytes (at most IndexPiece
// of them; none at the file's end), valid until it is called again;
// taken() is called after each piece the core has taken. Resolves to the
// core's answer: { count, shown } once the archive loaded, else { error }.
// A next() that fails with an AbortError abandons the open (the archive
// open before stays), and feedIndex fails with it.
async function feedIndex(archive, name, size, next, taken = () => {}) {
  let wanted = archive.beginOpen(name, size);
  while (wanted > 0) {
    let piece;
    try {
      piece = await next();
    } catch (error) {
      if (error.name === 'AbortError') {
        archive.abandonOpen();
        throw error;
      }
      // The file could not be read on: the open fails with the reason.
      archive.readFailed(error.name === 'TimeoutError');
      break;
    }
    if (piece.length === 0)
      break;
    archive.indexRoom(piece.length).set(piece);
    wanted = archive.takeIndex(piece.length);
    taken();
  }
  return archive.endOpen();
}

// next() for feedIndex over a File. The first piece is read at once (the
// count, and the whole index of most archives: Chromium's stream of a tiny
// file was seen never to answer). The rest of a large index comes from the
// file's stream, read into two buffers in turn, the browser reading the
// next piece while the core takes one: the browser's synchronous reads cost
// milliseconds a call, and every fresh buffer is memory the system must
// first clear. Each piece of the stream fails with a TimeoutError once it
// has taken timeoutMs, and with an AbortError at once when signal aborts.
// close() lets the browser stop reading.
function filePieces(file, { signal, timeoutMs = ReadTimeoutMs } = {}) {
  let first = true;
  let reader = null;
  const free = [new ArrayBuffer(IndexPiece), new ArrayBuffer(IndexPiece)];
  const reading = [];
  let given = null;
  return {
    async next() {
      signal?.throwIfAborted();
      if (first) {
        first = false;
        return new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(0, IndexPiece)));
      }
      reader ??= file.slice(IndexPiece).stream().getReader({ mode: 'byob' });
      // The piece given last has been taken: its buffer reads again.
      if (given !== null)
        free.push(given);
      given = null;
      while (free.length > 0) {
        const read = reader.read(new Uint8Array(free.pop()));
        // A failed read fails the piece it was for, once; the ones after it
        // are never asked for.
        read.catch(() => {});
        reading.push(read);
      }
      const { done, value } = await answerWithin(reading.shift(), timeoutMs, signal);
      if (value === undefined)
        return new Uint8Array(0);
      given = value.buffer;
      return done ? new Uint8Array(0) : value;
    },
    close() {
      reader?.cancel().catch(() => {});
    },
  };
}

// What read resolves to, unless it takes ms (a TimeoutError) or signal
// aborts first (an AbortError).
function answerWithin(read, ms, signal) {
  return new Promise((resolve, reject) => {
    const ending = (settle) => (value) => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', abandon);
      settle(value);
    };
    const abandon = ending(() => reject(new DOMException('the open was abandoned', 'AbortError')));
    const timer = setTimeout(ending(() => reject(new DOMException(`no answer in ${ms} ms`, 'TimeoutError'))), ms);
    signal?.addEventListener('abort', abandon, { once: true });
    read.then(ending(resolve), ending(reject));
  });
}

if (typeof module !== 'undefined')
  module.exports = { feedIndex, filePieces, IndexPiece, ReadTimeoutMs };
