// A tiny web game: an orange square runs along a dark field, one field
// width every 2.5 s, drawn from the time since start so its place does
// not depend on the frame rate.
(function () {
  'use strict';
  var canvas = document.getElementById('game-canvas');
  var context = canvas.getContext('2d');
  var started = Date.now();
  var frames = 0;
  var kSize = 60;
  var kTop = 90;
  var kSpeed = 0.128;  // pixels per millisecond: 320 pixels in 2.5 s

  function draw() {
    var elapsed = Date.now() - started;
    var x = Math.floor(elapsed * kSpeed) % canvas.width;
    context.fillStyle = '#14286e';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = '#ff8c00';
    context.fillRect(x, kTop, kSize, kSize);
    // The part that runs off the right edge comes back on the left.
    if (x + kSize > canvas.width) context.fillRect(x - canvas.width, kTop, kSize, kSize);
    frames += 1;
    canvas.setAttribute('data-frames', String(frames));
    document.getElementById('game-time').textContent = (elapsed / 1000).toFixed(1) + ' s';
  }

  draw();
  setInterval(draw, 40);
})();
