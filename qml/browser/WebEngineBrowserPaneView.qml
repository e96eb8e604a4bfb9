pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtWebEngine
import Oakharbor.App
import Oakharbor.Browser

// One tab's page: the engine's view of a pane controller. It takes its profile, channel and
// scripts from the pane, forwards the engine's events to it and carries out what it asks. Until
// the pane is ready a progress indicator shows; when the engine cannot start, its error does.
Item {
    id: root

    required property WebEngineBrowserPane pane

    WebEngineView {
        id: web

        objectName: "webView"
        anchors.fill: parent
        // The engine's own error page never shows; the shell's panel says what failed.
        visible: root.pane.ready && !root.pane.pageHidden
        profile: root.pane.profile
        webChannel: root.pane.channel
        webChannelWorld: root.pane.channelWorld
        backgroundColor: root.pane.backgroundColor

        onLoadingChanged: loadingInfo => root.pane.handleLoadingChanged(loadingInfo.status, loadingInfo.errorDomain,
                                                                        loadingInfo.errorCode)
        onTitleChanged: root.pane.handleTitleChanged(web.title)
        onUrlChanged: root.pane.handleUrlChanged(web.url)
        onCanGoBackChanged: root.pane.handleHistoryChanged(web.canGoBack, web.canGoForward)
        onCanGoForwardChanged: root.pane.handleHistoryChanged(web.canGoBack, web.canGoForward)
        // Not opening the request in a view is what keeps the page from having a window.
        onNewWindowRequested: request => root.pane.handleNewWindowRequested(request.requestedUrl,
                                                                            request.userInitiated)
        // The pane decides every navigation; what it refuses never loads, and an address of a
        // scheme the engine does not serve never reaches the desktop. The engine asks about
        // those only after the user's gesture, which this policy says outright.
        settings.unknownUrlSchemePolicy: WebEngineSettings.AllowUnknownUrlSchemesFromUserInteraction
        // A window the page asks for without the user's click or key press is refused by the
        // page's own engine, before any window exists: a page (or a frame of it, where
        // window.open is the engine's own) that asks hundreds of times would otherwise have the
        // engine make and drop a window each time, and a newer engine then stops running the
        // page's scripts and the program's for good. Windows the user asked for still come to
        // onNewWindowRequested.
        settings.javascriptCanOpenWindows: false
        onNavigationRequested: request => {
            if (!root.pane.handleNavigationRequested(request.url, request.isMainFrame))
                request.reject();
        }
        // Pages get no permission: camera, microphone, location, notifications and the like.
        onFeaturePermissionRequested: (securityOrigin, feature) => web.grantFeaturePermission(securityOrigin,
                                                                                               feature, false)
        onLifecycleStateChanged: root.pane.handleLifecycleChanged(web.lifecycleState, web.recommendedState)
        onRecommendedStateChanged: root.pane.handleLifecycleChanged(web.lifecycleState, web.recommendedState)
        onFileSystemAccessRequested: request => request.reject()
        onRegisterProtocolHandlerRequested: request => request.reject()
        onQuotaRequested: request => request.reject()
        // Accepted only for the certificate the user trusted on that origin; the pane answers.
        onCertificateError: error => root.pane.handleCertificateError(error)

        Component.onCompleted: {
            // The collection takes a plain array only, not a list property.
            web.userScripts.collection = Array.from(root.pane.userScripts);
            root.pane.start();
        }
        Component.onDestruction: {
            // The view outlives its QML context by a moment (it is deleted later), and the
            // engine crashes when a navigation of a view without a context asks to go ahead:
            // nothing may still be loading then.
            web.stop();
            if (root.pane)
                root.pane.detach();
        }
    }

    Connections {
        target: root.pane

        // New scripts reach the documents loaded after them (the dashboard moved).
        function onUserScriptsChanged() {
            web.userScripts.collection = Array.from(root.pane.userScripts);
        }
        function onLoadRequested(url) {
            web.url = url;
        }
        function onReloadRequested() {
            web.reload();
        }
        function onBackRequested() {
            web.goBack();
        }
        function onForwardRequested() {
            web.goForward();
        }
        function onFocusRequested() {
            web.forceActiveFocus();
        }
        function onLifecycleRequested(state) {
            web.lifecycleState = state;
        }
        // Without a callback: the script posts its answer through the page channel. The view's
        // callback would be called on a view whose engine is going away when the tab closes
        // meanwhile, and crash it.
        function onScriptRequested(source, world) {
            web.runJavaScript(source, world);
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: !root.pane.ready && root.pane.startError === ""
        visible: running
    }

    Label {
        objectName: "startError"
        anchors.centerIn: parent
        width: Math.min(root.width - 48, 520)
        visible: root.pane.startError !== ""
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: visible ? App.strings.error(root.pane.startError) : ""
        color: App.brand.onSurface
    }
}
