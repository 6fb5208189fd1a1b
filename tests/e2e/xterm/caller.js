// xterm.js as a caller's terminal, driven by the end-to-end harness over
// standard input and output, one JSON object a line each way.
//
// In:  {"data": BASE64}  bytes from the door's line
//      {"snap": N}       asks for the screen
// Out: {"reply": BASE64} what the terminal sends back (cursor reports)
//      {"snap": N, "rows": [...], "cells": [[[char, fg, bg, bold, blink], ...], ...], "cursor": [col, row]}
//
// Usage: node caller.js KIND COLS ROWS [mute]
//   utf8   xterm.js as it is, decoding UTF-8
//   cp437  xterm.js as it is, the bytes from 80h up shown as CP437 glyphs
//          (what luit -encoding CP437 does in front of a terminal)
//   bbs    an ANSI-BBS terminal built on xterm.js: every byte but the
//          controls such a terminal acts on is a CP437 glyph, a clear homes
//          the cursor, a form feed clears and homes, and a character in the
//          last column wraps at once
//   mute   the terminal answers no query (as a terminal without ANSI)
'use strict';

const path = require('path');
const readline = require('readline');
const { Terminal } = require(path.join(__dirname, 'node_modules', '@xterm', 'headless'));

const [kind, cols, rows] = [process.argv[2], Number(process.argv[3] || 80), Number(process.argv[4] || 25)];
const mute = process.argv[5] === 'mute';
if (!['utf8', 'cp437', 'bbs'].includes(kind)) {
  process.stderr.write('usage: node caller.js utf8|cp437|bbs [COLS ROWS]\n');
  process.exit(2);
}

// The 256 glyphs of code page 437.
const CP437 =
  ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼' +
  ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂' +
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
if ([...CP437].length !== 256) throw new Error('the CP437 table is not 256 glyphs');
const GLYPH = [...CP437];
// What an ANSI-BBS terminal acts on rather than draws.
const BBS_CONTROLS = new Set([0, 7, 8, 9, 10, 12, 13, 27]);

const term = new Terminal({ cols, rows, allowProposedApi: true, scrollback: 0 });
const core = term._core;

function send(obj) {
  process.stdout.write(JSON.stringify(obj) + '\n');
}
term.onData((d) => {
  if (!mute) send({ reply: Buffer.from(d, 'binary').toString('base64') });
});

if (kind === 'bbs') {
  // The wrap at the last column happens as the character is drawn.
  const input = core._inputHandler;
  const print = input.print.bind(input);
  input.print = (data, start, end) => {
    for (let i = start; i < end; ++i) {
      print(data, i, i + 1);
      const buffer = core.buffer;
      if (buffer.x >= cols) {
        input.carriageReturn();
        input.lineFeed();
      }
    }
  };
}

// The door's bytes as the text xterm.js is given. For bbs, a clear and a
// form feed become a clear and a home; a clear split over two writes is
// held until it is whole.
let held = '';
function decode(bytes) {
  if (kind === 'utf8') return bytes;
  let text = '';
  for (const b of bytes) {
    if (kind === 'cp437') text += b < 0x80 ? String.fromCharCode(b) : GLYPH[b];
    else if (b === 12) text += '\x1b[2J';
    else text += BBS_CONTROLS.has(b) ? String.fromCharCode(b) : GLYPH[b];
  }
  if (kind !== 'bbs') return text;
  text = held + text;
  held = '';
  const clear = '\x1b[2J';
  for (let k = clear.length - 1; k > 0; --k) {
    if (text.endsWith(clear.slice(0, k))) {
      held = text.slice(text.length - k);
      text = text.slice(0, text.length - k);
      break;
    }
  }
  return text.split(clear).join(clear + '\x1b[H');
}

// xterm.js colours as the PC's: foreground 0-15 (bold is the intensity
// bit), background 0-7; the default colours are light grey on black.
const PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7];
function colour(isPalette, value, fallback) {
  if (!isPalette) return fallback;
  return value < 8 ? PC_OF_ANSI[value] : PC_OF_ANSI[value - 8] + 8;
}

function snapshot(id) {
  const buffer = term.buffer.active;
  const out = { snap: id, rows: [], cells: [], cursor: [buffer.cursorX + 1, buffer.cursorY + 1] };
  for (let y = 0; y < rows; ++y) {
    const line = buffer.getLine(buffer.viewportY + y);
    let text = '';
    const cells = [];
    for (let x = 0; x < cols; ++x) {
      const cell = line && line.getCell(x);
      const ch = cell && cell.getChars() ? cell.getChars() : ' ';
      text += ch;
      if (!cell) {
        cells.push([ch, 7, 0, false, false]);
        continue;
      }
      // An inverse cell (SGR 7) shows its colours swapped, as a PC screen
      // shows reverse; intensity stays with the foreground shown.
      const fg = colour(cell.isFgPalette(), cell.getFgColor(), 7);
      const bg = colour(cell.isBgPalette(), cell.getBgColor(), 0);
      const inverse = !!cell.isInverse();
      cells.push([ch, inverse ? bg : fg, inverse ? fg % 8 : bg, !!cell.isBold(), !!cell.isBlink()]);
    }
    out.rows.push(text);
    out.cells.push(cells);
  }
  send(out);
}

// Messages are handled in order: a snapshot is taken once every byte
// before it has been parsed.
let queue = Promise.resolve();
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const msg = JSON.parse(line);
  queue = queue.then(
    () =>
      new Promise((done) => {
        if (msg.data !== undefined) {
          const bytes = Buffer.from(msg.data, 'base64');
          const text = kind === 'utf8' ? new Uint8Array(bytes) : decode(bytes);
          term.write(text, done);
        } else {
          snapshot(msg.snap);
          done();
        }
      }),
  );
});
