// Shows the hub's device list; the page itself is served only to logged-in users.
fetch('zevra/list')
  .then(function (reply) { return reply.text(); })
  .then(function (text) { document.getElementById('devices').textContent = text; })
  .catch(function (error) { document.getElementById('devices').textContent = String(error); });
