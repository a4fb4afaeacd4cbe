/* The inbox's chat mode: the conversation list, an open conversation with its day dividers,
 * sending text and files, read marks, and the live socket of the open thread. Chats need a
 * connection: nothing of them is queued, and a failed send says so in its toast. */
window.MessagesChat = (function () {
  "use strict";

  const M = window.MessagesModel;
  const P = window.MessagesParts;
  const { el } = window.ZelnarUI;
  const $ = (id) => document.getElementById(id);

  const state = {
    threads: [],
    loadError: null,
    term: "",
    openId: null,
    socket: null,
    onChange: () => {},   // the page redraws its badges
  };

  const threadPath = (id, rest) => "/chat/threads/" + encodeURIComponent(id) + (rest || "");
  const displayName = (t) => (t && t.customer_name) || "Zelnar customer";

  function setThreads(threads) {
    state.threads = threads;
    drawList();
    state.onChange();
  }

  // ---- list ----------------------------------------------------------------------------------

  function drawList() {
    const list = $("chat-list");
    list.textContent = "";
    const rows = M.visibleThreads(state.threads, state.term);
    if (!rows.length) {
      let text = state.term ? "No conversations match your search" : "No customer conversations yet";
      if (!state.term && state.loadError && state.loadError.offline) {
        text = "Chats need a connection \u2014 you\u2019re offline";
      }
      list.appendChild(P.stateRow(text, state.loadError && state.loadError.offline ? "wifi-slash" : "chat-circle"));
      return;
    }
    for (const t of rows) {
      list.appendChild(P.listRow({
        current: t.id === state.openId,
        avatar: P.avatar(t.id, t.customer_name),
        title: displayName(t),
        side: t.last_message_at ? M.timeText(t.last_message_at) : "",
        preview: t.last_message_text || "No messages yet",
        end: P.countBadge(Number(t.unread_count) || 0),
        onOpen: () => open(t.id),
      }));
    }
  }

  // ---- one conversation ----------------------------------------------------------------------

  function drawHead(t) {
    $("chat-head").hidden = false;
    $("chat-compose").hidden = false;
    $("chat-contact").hidden = false;
    const head = $("chat-head-avatar");
    head.replaceWith(Object.assign(P.avatar(t.id, t.customer_name), { id: "chat-head-avatar" }));
    $("chat-head-name").textContent = displayName(t);
    $("chat-head-phone").textContent = t.customer_phone || "Zelnar customer";
    const contact = $("contact-avatar");
    const big = P.avatar(t.id, t.customer_name);
    big.classList.add("msg-avatar-large");
    big.id = "contact-avatar";
    contact.replaceWith(big);
    $("contact-name").textContent = displayName(t);
    $("contact-phone").textContent = t.customer_phone || "No phone number";
    const call = $("contact-call");
    call.hidden = !t.customer_phone;
    if (t.customer_phone) {
      call.href = "tel:" + String(t.customer_phone).replace(/\s+/g, "");
      call.querySelector("span").textContent = "Call " + (M.firstName(t.customer_name) || "customer");
    }
  }

  function appendMessage(message) {
    const stream = $("chat-stream");
    const drawn = [...stream.querySelectorAll(".msg-bubble")].some((b) => message.id && b.dataset.id === String(message.id));
    if (drawn) return;
    const empty = stream.querySelector(".msg-placeholder");
    if (empty) stream.textContent = "";
    const bubbles = stream.querySelectorAll(".msg-bubble");
    const last = bubbles[bubbles.length - 1];
    const lastDay = last && last.dataset.day;
    const day = M.dayLabel(message.created_at, new Date());
    if (day !== lastDay) stream.appendChild(P.divider(day));
    const b = P.bubble(message, M.isOwnMessage(message), message.text);
    b.dataset.day = day;
    b.dataset.id = message.id || "";
    stream.appendChild(b);
    stream.scrollTop = stream.scrollHeight;
  }

  function drawMessages(messages) {
    const stream = $("chat-stream");
    stream.textContent = "";
    if (!messages.length) return P.placeholder(stream, "No messages yet \u2014 say hello!", "hand-waving");
    for (const item of M.withDayDividers(messages, new Date())) {
      if (item.divider) {
        stream.appendChild(P.divider(item.divider));
        continue;
      }
      const b = P.bubble(item.message, M.isOwnMessage(item.message), item.message.text);
      b.dataset.day = M.dayLabel(item.message.created_at, new Date());
      b.dataset.id = item.message.id || "";
      stream.appendChild(b);
    }
    stream.scrollTop = stream.scrollHeight;
  }

  async function open(id) {
    const t = state.threads.find((x) => x.id === id);
    if (!t) return;
    state.openId = id;
    drawList();
    drawHead(t);
    connect(id);
    P.placeholder($("chat-stream"), "Loading messages\u2026", "spinner");
    try {
      const messages = await Zelnar.get(threadPath(id, "/messages"), { limit: 200 });
      if (state.openId !== id) return;
      drawMessages(Array.isArray(messages) ? messages : []);
    } catch (err) {
      if (state.openId !== id) return;
      console.warn("Could not load messages:", err && err.message);
      P.placeholder($("chat-stream"), "Could not load messages", "warning");
    }
    markRead(t);
  }

  async function markRead(t) {
    const unread = Number(t.unread_count) || 0;
    if (!unread) return;
    setThreads(state.threads.map((x) => x.id === t.id ? Object.assign({}, x, { unread_count: 0 }) : x));
    if (Zelnar.decrementMessagesBadge) Zelnar.decrementMessagesBadge(unread);
    try {
      await Zelnar.post(threadPath(t.id, "/read"), {});
      if (Zelnar.mountMessagesBadge) Zelnar.mountMessagesBadge();
    } catch (err) {
      console.warn("Could not mark the conversation read:", err && err.message);
    }
  }

  // ---- live socket ---------------------------------------------------------------------------

  // The head says whether new messages arrive by themselves.
  function setLive(on) {
    $("chat-head").dataset.live = on ? "on" : "off";
    $("chat-live").hidden = !on;
  }

  function disconnect() {
    setLive(false);
    if (!state.socket) return;
    const old = state.socket;
    state.socket = null;
    old.onmessage = null;
    try { old.close(); } catch (e) { /* already closed */ }
  }

  // One socket, for the open thread; without a stored token there is none, and a socket that
  // cannot open leaves the page working without live updates.
  function connect(threadId) {
    disconnect();
    const token = localStorage.getItem("zelnar_access_token");
    if (!token || typeof WebSocket !== "function") return;
    let socket;
    try {
      socket = new WebSocket(M.socketUrl(Zelnar.API_BASE, threadId, token));
    } catch (err) {
      console.warn("Live chat unavailable:", err && err.message);
      return;
    }
    socket.onmessage = (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch (e) { return; }
      receive(message.thread_id || threadId, message);
    };
    socket.onerror = () => console.warn("Live chat connection failed");
    socket.onopen = () => { if (state.socket === socket) setLive(true); };
    socket.onclose = () => { if (state.socket === socket) setLive(false); };
    state.socket = socket;
  }

  function receive(threadId, message) {
    const live = M.applyLiveMessage(state.threads, state.openId, threadId, message);
    if (live.threads === state.threads) return;
    if (live.append) appendMessage(message);
    setThreads(live.threads);
  }

  // ---- send ----------------------------------------------------------------------------------

  async function sendText() {
    const box = $("chat-text");
    const text = box.value.trim();
    const id = state.openId;
    if (!text || !id) return;
    box.value = "";
    P.fitBox(box);
    try {
      const message = await Zelnar.post(threadPath(id, "/messages"), { text: text });
      if (state.openId === id) appendMessage(message);
      setThreads(M.afterOwnMessage(state.threads, id, message, message.text || text));
    } catch (err) {
      P.failed(err, "Could not send message");
    }
  }

  async function sendFile(file) {
    const id = state.openId;
    if (!file || !id) return;
    const type = M.attachmentTypeOf(file);
    const form = new FormData();
    form.append("attachment_type", type);
    form.append("file", file, file.name);
    P.toast("Uploading attachment\u2026");
    try {
      const message = await Zelnar.postForm(threadPath(id, "/messages/attachment"), form);
      if (state.openId === id) appendMessage(message);
      setThreads(M.afterOwnMessage(state.threads, id, message,
        type === "image" ? "\ud83d\udcf7 Photo" : "\ud83d\udcc4 Document"));
    } catch (err) {
      P.failed(err, "Could not upload attachment");
    }
  }

  function wire(onChange) {
    state.onChange = onChange;
    $("chat-search").addEventListener("input", (e) => {
      state.term = e.target.value;
      drawList();
    });
    P.wireCompose($("chat-text"), sendText);
    $("chat-compose").addEventListener("submit", (e) => {
      e.preventDefault();
      sendText();
    });
    $("chat-attach").addEventListener("click", () => {
      if (!state.openId) return P.toast("Select a conversation first");
      $("chat-file").click();
    });
    $("chat-file").addEventListener("change", (e) => {
      const file = e.target.files && e.target.files[0];
      e.target.value = "";
      sendFile(file);
    });
    window.addEventListener("pagehide", disconnect);
  }

  function load(threads, error) {
    state.loadError = error || null;
    setThreads(threads);
  }

  return {
    wire: wire,
    load: load,
    open: open,
    threads: () => state.threads,
    unread: () => M.unreadTotal(state.threads),
  };
})();
