// The client page's game list, built from the catalogue the page carries
// (#catalogue, JSON): one item per game, its button asking the client for
// the game as the operator's pages do. Runs before the bridge wires the
// buttons (the bridge starts once the document is parsed).
(function () {
  'use strict';
  var data = document.getElementById('catalogue');
  var list = document.getElementById('game-list');
  if (!data || !list) return;
  var games = JSON.parse(data.textContent);
  games.forEach(function (game) {
    var item = document.createElement('div');
    item.className = 'item';
    item.id = 'game-' + game.id;
    item.setAttribute('data-game-id', game.id);
    var name = document.createElement('span');
    name.className = 'name';
    name.textContent = game.name;
    var kind = document.createElement('span');
    kind.className = 'kind';
    kind.textContent = game.kind;
    var button = document.createElement('button');
    button.id = 'play-' + game.id;
    button.textContent = game.label;
    if (game.request) button.setAttribute('data-request', game.request);
    else button.disabled = true;
    item.appendChild(name);
    item.appendChild(kind);
    item.appendChild(button);
    list.appendChild(item);
  });
})();
